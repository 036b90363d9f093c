import { describe, expect, it } from 'vitest';
import vm from 'node:vm';
import source from '../../public/stanaloneThread/audioCollector.js?raw';

// Loads the worklet script as the audio worklet scope would: a global
// AudioWorkletProcessor with a message port, and registerProcessor.
function loadProcessorClass() {
  const registered = {};
  class AudioWorkletProcessor {
    constructor() {
      this.posted = [];
      this.port = {
        onmessage: null,
        postMessage: (message, transfer) => this.posted.push({ message, transfer }),
      };
    }
  }
  const context = vm.createContext({
    AudioWorkletProcessor,
    Float32Array,
    registerProcessor: (name, cls) => (registered[name] = cls),
  });
  vm.runInContext(source, context);
  return registered['audio-collector'];
}

const Processor = loadProcessorClass();
const QUANTUM = 128;

function quantum(fill = 0.5) {
  return new Float32Array(QUANTUM).fill(fill);
}

function feed(processor, quanta) {
  for (const q of quanta) expect(processor.process([[q]])).toBe(true);
}

// The number of quanta fed until the first message arrives.
function quantaUntilFirstMessage(processor) {
  for (let n = 1; n <= 1000; n += 1) {
    processor.process([[quantum()]]);
    if (processor.posted.length > 0) return n;
  }
  return Infinity;
}

describe('audio-collector worklet', () => {
  it.each([
    [undefined, 13],
    [{}, 13],
    [{ sampleRate: 16000, blockDuration: 100 }, 13],
    [{ sampleRate: 48000, blockDuration: 50 }, 19],
    [{ sampleRate: 0, blockDuration: 0 }, 13],
    [{ sampleRate: 44100, blockDuration: 20 }, 7],
  ])('options %j make blocks of %i quanta', (processorOptions, quanta) => {
    const processor = new Processor(processorOptions === undefined ? undefined : { processorOptions });
    expect(quantaUntilFirstMessage(processor)).toBe(quanta);
    processor.posted.length = 0;
    expect(quantaUntilFirstMessage(processor)).toBe(quanta);
  });

  it('posts the peak absolute value of the block in mode VOLUME', () => {
    const processor = new Processor({ processorOptions: {} });
    const loud = quantum(0.5);
    loud[7] = -0.8;
    feed(processor, [quantum(0), loud, ...Array.from({ length: 11 }, () => quantum(0.1))]);
    expect(processor.posted).toEqual([{ message: { curVolume: expect.closeTo(0.8, 6) }, transfer: undefined }]);

    // The peak starts again from 0 with the next block.
    feed(processor, Array.from({ length: 13 }, () => quantum(0)));
    expect(processor.posted[1].message).toEqual({ curVolume: 0 });
  });

  it('posts the block samples as a transferred 6,656-byte buffer in mode ASR', () => {
    const processor = new Processor({ processorOptions: {} });
    processor.port.onmessage({ data: { changeMode: 'ASR' } });
    const quanta = Array.from({ length: 13 }, (_, i) => quantum(i / 100));
    feed(processor, quanta);
    const [{ message, transfer }] = processor.posted;
    expect(message.byteLength).toBe(6656);
    expect(transfer).toEqual([message]);
    const samples = new Float32Array(message);
    expect(samples[0]).toBe(0);
    expect(samples[128 * 12]).toBeCloseTo(0.12, 6);

    // Each message holds one block only.
    feed(processor, quanta);
    expect(processor.posted[1].message.byteLength).toBe(6656);
  });

  it('reports a block in the mode current when it completes', () => {
    const processor = new Processor({ processorOptions: {} });
    feed(processor, Array.from({ length: 6 }, () => quantum(0.25)));
    processor.port.onmessage({ data: { changeMode: 'ASR' } });
    feed(processor, Array.from({ length: 7 }, () => quantum(0.75)));
    expect(processor.posted).toHaveLength(1);
    const samples = new Float32Array(processor.posted[0].message);
    expect(samples.length).toBe(13 * 128);
    expect(samples[0]).toBe(0.25);
    expect(samples[13 * 128 - 1]).toBe(0.75);

    processor.port.onmessage({ data: { changeMode: 'VOLUME' } });
    feed(processor, Array.from({ length: 13 }, () => quantum(0.25)));
    expect(processor.posted[1].message).toEqual({ curVolume: 0.25 });
  });

  it.each([[{ changeMode: 'asr' }], [{ changeMode: 'OTHER' }], ['ASR'], [null], [{ mode: 'ASR' }]])(
    'ignores the message %j',
    (data) => {
      const processor = new Processor({ processorOptions: {} });
      processor.port.onmessage({ data });
      feed(processor, Array.from({ length: 13 }, () => quantum()));
      expect(processor.posted[0].message).toEqual({ curVolume: 0.5 });
    },
  );

  it('stays alive and silent while its input has no channels', () => {
    const processor = new Processor({ processorOptions: {} });
    for (let i = 0; i < 50; i += 1) {
      expect(processor.process([[]])).toBe(true);
      expect(processor.process([])).toBe(true);
    }
    expect(processor.posted).toHaveLength(0);
  });

  it('uses the first channel of the first input only', () => {
    const processor = new Processor({ processorOptions: {} });
    for (let i = 0; i < 13; i += 1) processor.process([[quantum(0.1), quantum(0.9)], [quantum(1)]]);
    expect(processor.posted[0].message).toEqual({ curVolume: expect.closeTo(0.1, 6) });
  });

  it('refuses a chunk that is not a Float32Array', () => {
    const processor = new Processor({ processorOptions: {} });
    expect(() => processor.process([[new Float64Array(QUANTUM)]])).toThrow(new TypeError('Input must be a Float32Array'));
    expect(() => processor.process([[[0.1, 0.2]]])).toThrow('Input must be a Float32Array');
  });

  it('grows the merge buffer for a block larger than it and shrinks back afterwards', () => {
    // 1 sample per second and a block of 2^21 + 1 seconds: one huge quantum.
    const processor = new Processor({ processorOptions: { sampleRate: 1, blockDuration: 1000 * (2 ** 20 + 1) } });
    processor.port.onmessage({ data: { changeMode: 'ASR' } });
    processor.process([[new Float32Array(2 ** 20 + 1).fill(0.5)]]);
    expect(processor.posted[0].message.byteLength).toBe((2 ** 20 + 1) * 4);
    expect(processor.bufferSize).toBe(2 ** 20);
    expect(processor.mergeBuffer.length).toBe(2 ** 20);
  });
});
