// Code samples of the interview demo, highlighted once when the landing page loads.
import hljs from 'highlight.js/lib/core';
import java from 'highlight.js/lib/languages/java';
import css from 'highlight.js/lib/languages/css';

hljs.registerLanguage('java', java);
hljs.registerLanguage('css', css);

const quickSort = `public class QuickSort {
    public static void sort(int[] a, int lo, int hi) {
        if (lo >= hi) return;
        int p = partition(a, lo, hi);
        sort(a, lo, p - 1);
        sort(a, p + 1, hi);
    }

    private static int partition(int[] a, int lo, int hi) {
        int pivot = a[hi];
        int i = lo;
        for (int j = lo; j < hi; j++) {
            if (a[j] < pivot) swap(a, i++, j);
        }
        swap(a, i, hi);
        return i;
    }

    private static void swap(int[] a, int i, int j) {
        int t = a[i]; a[i] = a[j]; a[j] = t;
    }
}`;

const mediaQuery = `.card-list { padding: 24px; }

@media (max-width: 768px) {
  .card-list { padding: 12px; }
  .card-list .card { width: 100%; }
}`;

const flex = `.toolbar {
  display: flex;
  justify-content: space-between;
  align-items: center;
  gap: 8px;
}`;

const grid = `.gallery {
  display: grid;
  grid-template-columns: repeat(auto-fill, minmax(160px, 1fr));
  gap: 16px;
}`;

const highlight = (code, language) => hljs.highlight(code, { language }).value;

export const demoCode = {
  quickSort: highlight(quickSort, 'java'),
  mediaQuery: highlight(mediaQuery, 'css'),
  flex: highlight(flex, 'css'),
  grid: highlight(grid, 'css'),
};
