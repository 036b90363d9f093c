// Audio worklet processor "audio-collector": cuts the first channel of its
// first input into blocks of `blockDuration` ms (whole render quanta, no
// carry-over) and posts per block either the peak level (mode "VOLUME") or
// the block's samples as a transferred Float32Array buffer (mode "ASR").
const DEFAULT_SAMPLE_RATE = 16000;
const DEFAULT_BLOCK_DURATION_MS = 100;
const MERGE_BUFFER_SIZE = 1024 * 1024;
const MODES = ['VOLUME', 'ASR'];

function peakOf(samples) {
  let peak = 0;
  for (let i = 0; i < samples.length; i += 1) {
    const level = Math.abs(samples[i]);
    if (level > peak) peak = level;
  }
  return peak;
}

class AudioCollector extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const processorOptions = (options && options.processorOptions) || {};
    this.sampleRate = processorOptions.sampleRate || DEFAULT_SAMPLE_RATE;
    this.blockDuration = processorOptions.blockDuration || DEFAULT_BLOCK_DURATION_MS;
    this.blockData = new Float32Array(0);
    this.blockDataMaxVolume = 0;
    this.bufferSize = MERGE_BUFFER_SIZE;
    this.mergeBuffer = new Float32Array(this.bufferSize);
    this.bufferIndex = 0;
    this.analyzeMode = 'VOLUME';
    this.port.onmessage = (event) => {
      const data = event.data;
      if (data && MODES.includes(data.changeMode)) this.analyzeMode = data.changeMode;
    };
  }

  appendToMergeBuffer(samples) {
    const needed = this.bufferIndex + samples.length;
    if (needed > this.bufferSize) {
      while (this.bufferSize < needed) this.bufferSize *= 2;
      const grown = new Float32Array(this.bufferSize);
      grown.set(this.mergeBuffer.subarray(0, this.bufferIndex));
      this.mergeBuffer = grown;
    }
    this.mergeBuffer.set(samples, this.bufferIndex);
    this.bufferIndex = needed;
  }

  completeBlock() {
    this.appendToMergeBuffer(this.blockData);
    if (this.analyzeMode === 'ASR') {
      const block = this.mergeBuffer.slice(0, this.bufferIndex);
      this.port.postMessage(block.buffer, [block.buffer]);
    } else {
      this.port.postMessage({ curVolume: this.blockDataMaxVolume });
    }
    this.bufferIndex = 0;
    if (this.bufferSize > MERGE_BUFFER_SIZE) {
      this.bufferSize = MERGE_BUFFER_SIZE;
      this.mergeBuffer = new Float32Array(this.bufferSize);
    }
    this.blockData = new Float32Array(0);
    this.blockDataMaxVolume = 0;
  }

  process(inputs) {
    const input = inputs[0];
    if (!input || input.length === 0) return true;
    const chunk = input[0];
    this.blockDataMaxVolume = Math.max(this.blockDataMaxVolume, chunk && chunk.length ? peakOf(chunk) : 0);
    if (!(chunk instanceof Float32Array)) throw new TypeError('Input must be a Float32Array');

    const joined = new Float32Array(this.blockData.length + chunk.length);
    joined.set(this.blockData);
    joined.set(chunk, this.blockData.length);
    this.blockData = joined;

    const collectedMs = (1000 / this.sampleRate) * this.blockData.length;
    if (collectedMs >= this.blockDuration) this.completeBlock();
    return true;
  }
}

registerProcessor('audio-collector', AudioCollector);
