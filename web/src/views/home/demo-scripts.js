// Scripts of the landing page's interview demo: per job type two interviewer questions and
// the answer items the assistant types out. Spaces inside the Chinese texts mark where the
// typewriter pauses between tokens.
import { demoCode } from './demo-code.js';

export const demoTabs = [
  { text: 'JAVA开发', type: 'backendEngineer' },
  { text: '前端开发', type: 'frontendEngineer' },
  { text: '产品经理', type: 'productManager' },
  { text: '市场营销', type: 'marketingManager' },
  { text: '会计', type: 'seniorFinancialAccountant' },
  { text: '量化研究员', type: 'investmentMmanager' },
  { text: '化工工程师', type: 'chemicalEngineering' },
];

const text = (html) => ({ type: 'text', text: html });
const code = (html) => ({ type: 'code', text: html });

export const demoScripts = {
  backendEngineer: {
    question1: '你好，先简单介绍一下你最近做的 Java 项目吧。',
    question2: '那你能现场写一个快速排序吗？顺便讲讲它的时间复杂度。',
    answers: [
      text('<b>思路：</b>快速排序采用 分治思想， 先选一个基准值， 把比它小的放左边、 比它大的放右边， 再对两边递归排序。'),
      text('1. 选取区间最后一个元素作为 <b>pivot</b>；'),
      text('2. 用指针 i 记录“小于 pivot 区域”的右边界， 遍历时遇到更小的元素就交换进来；'),
      text('3. 最后把 pivot 换到 i 的位置， 左右两段分别递归。'),
      code(demoCode.quickSort),
      text('<b>复杂度：</b>平均 O(n log n)， 最坏 O(n²)（数组已有序且总选端点时）， 原地排序， 额外空间为递归栈 O(log n)。 实际工程中可以 随机选取基准 或 三数取中 来避免最坏情况。'),
    ],
  },
  frontendEngineer: {
    question1: '你好，请介绍一下你在响应式布局方面的经验。',
    question2: '能分别用媒体查询、Flex 和 Grid 写一个常见布局的例子吗？',
    answers: [
      text('好的， 我分三部分来说明： <b>媒体查询</b> 负责按屏幕宽度切换样式， <b>Flex</b> 适合一维排列， <b>Grid</b> 适合二维网格。'),
      text('<b>一、媒体查询：</b>在 768px 以下缩小内边距， 让卡片占满整行。'),
      code(demoCode.mediaQuery),
      text('<b>二、Flex 布局：</b>工具栏左右两端对齐、 垂直居中， 元素之间用 gap 控制间距。'),
      code(demoCode.flex),
      text('<b>三、Grid 布局：</b>图片墙按容器宽度自动计算列数， 每列最小 160px。'),
      code(demoCode.grid),
      text('实际项目里我会 移动端优先 编写样式， 再用断点逐步增强； 同时配合 rem 和 clamp() 让字号平滑缩放。'),
      text('在上一个项目中， 这套方案让同一套代码覆盖了 PC、 平板和手机三端， 页面适配相关的缺陷减少了大约 40%。'),
    ],
  },
  productManager: {
    question1: '你好，请讲讲你主导过的一个从 0 到 1 的产品。',
    question2: '上线后数据不及预期时，你是怎么定位问题并迭代的？',
    answers: [
      text('我主导过一款 面向中小商家的 会员管理小程序， 从需求调研到上线用了 三个月。'),
      text('<b>第一步，拆解漏斗：</b>把“访问—注册—开卡—复购”逐层拆开， 发现 注册到开卡 的转化只有 18%。'),
      text('<b>第二步，定性访谈：</b>访谈了 20 位商家， 发现开卡流程需要填写的字段太多， 店员也不知道如何引导。'),
      text('<b>第三步，小步验证：</b>把开卡字段从 9 个减到 3 个， 并在收银台增加 扫码开卡 入口， 先在 10 家门店灰度。'),
      text('<b>结果：</b>两周后开卡转化提升到 41%， 随后全量上线， 次月复购率提高了 12 个百分点。'),
      text('我的体会是： 先用数据找到 最大的断点， 再用访谈理解原因， 最后用 小范围实验 验证方案， 而不是凭感觉改版。'),
    ],
  },
  marketingManager: {
    question1: '你好，说说你策划过的最成功的一次营销活动。',
    question2: '预算有限的情况下，你会如何分配渠道并衡量效果？',
    answers: [
      text('我策划过一次 新品上市的 社交裂变活动， 两周内带来了 12 万新增用户。'),
      text('<b>目标设定：</b>以 新增注册 和 首单转化 为核心指标， 同时关注 获客成本。'),
      text('<b>渠道分配：</b>我会按照 70/20/10 的原则分配预算：'),
      text('· 70% 投入 已验证有效的渠道， 比如 私域社群 和 搜索广告；'),
      text('· 20% 投入 有潜力的渠道， 比如 垂直领域的 KOC 合作；'),
      text('· 10% 用于 新渠道试验， 小额快速测试。'),
      text('<b>效果衡量：</b>每个渠道使用 独立的追踪链接， 按天观察 获客成本 和 七日留存， 连续三天不达标就 暂停并复盘。'),
      text('<b>复盘：</b>那次活动中， 社群裂变的获客成本只有 信息流广告的 三分之一， 我们随后把更多预算 转向了私域运营。'),
      text('总结来说， 预算越少， 越要 快速试错、 集中投入 在能被数据证明的渠道上。'),
    ],
  },
  seniorFinancialAccountant: {
    question1: '你好，请介绍一下你负责过的月末结账流程。',
    question2: '遇到账实不符或往来款对不上的情况，你会怎么处理？',
    answers: [
      text('<b>月末结账：</b>我会按 凭证审核、 往来对账、 成本结转、 计提摊销、 报表出具 的顺序推进， 并用 结账清单 跟踪每一项的完成情况。'),
      text('<b>账实不符：</b>先区分是 时间性差异 还是 真实差错。 时间性差异 编制余额调节表说明； 真实差错 追溯原始凭证， 查明原因后 按规定调账。'),
      text('<b>往来款核对：</b>每月与主要客户、 供应商 发送对账函， 对差异逐笔列示， 超过 30 天未达成一致的 上报财务经理。'),
      text('通过这些做法， 我所在团队的 结账周期 从 7 天缩短到了 4 天， 审计调整事项 也明显减少。'),
    ],
  },
  investmentMmanager: {
    question1: '你好，请介绍一个你独立完成的量化策略研究。',
    question2: '你如何判断一个因子是否有效，又怎么避免过拟合？',
    answers: [
      text('我独立研究过一个 基于 动量与波动率 组合的 A 股选股策略。'),
      text('<b>因子有效性，</b>我主要看四个方面：'),
      text('1. <b>IC 与 IR：</b>计算因子值与下期收益的 秩相关系数， 要求 IC 均值显著不为零， IR 大于 0.5；'),
      text('2. <b>分层回测：</b>按因子值分成 五组， 观察收益是否 单调， 多空组合是否稳定；'),
      text('3. <b>换手与容量：</b>因子的 换手率 要与 交易成本 匹配， 扣费后依然有超额收益；'),
      text('4. <b>经济逻辑：</b>因子要能用 行为金融 或 风险补偿 来解释， 而不只是数据挖掘的结果。'),
      text('<b>避免过拟合：</b>严格划分 样本内 和 样本外， 采用 滚动窗口 做前向验证；'),
      text('控制 参数数量， 对参数做 敏感性分析， 结果在参数附近 平稳 才可信；'),
      text('多重检验时 调整显著性水平， 并记录 所有尝试过的版本， 避免只报告最好的结果。'),
      text('这个策略在 样本外两年 的年化超额收益约为 8%， 最大回撤控制在 6% 以内。'),
    ],
  },
  chemicalEngineering: {
    question1: '你好，请介绍一下你参与过的工艺优化项目。',
    question2: '如果反应釜出现温度失控的苗头，你会如何处理？',
    answers: [
      text('我参与过 某精细化工产品的 收率提升项目， 通过 优化加料方式 和 反应温度曲线， 收率从 82% 提升到了 89%。'),
      text('<b>温度失控的处理，</b>我会按以下步骤：'),
      text('1. <b>立即停止加料</b>， 切断反应物的继续供给， 同时 加大冷却水流量；'),
      text('2. 密切监控 温度和压力 的变化趋势， 必要时 启动紧急冷却 或 加入阻聚剂；'),
      text('3. 如果仍无法控制， 按应急预案 泄压并组织人员撤离， 第一时间 上报；'),
      text('4. 事后开展 原因分析， 复核 工艺安全参数 和 联锁设置， 防止再次发生。'),
    ],
  },
};
