// The AudioWorkletProcessor that plays the engine. The wasm module arrives
// compiled, in processorOptions (a worklet cannot fetch); each processor
// instantiates its own engine. The engine renders hops of 256 samples, which
// a small FIFO hands out as render quanta.
import { instantiate, setUp, loadPreset } from './engine.js';

// A reading of the clock for the budget; worklets may lack `performance`.
const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();

class KivanderProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { module, settings } = options.processorOptions;
        this.engine = instantiate(module);
        this.failure = setUp(this.engine, settings, sampleRate);
        const { api, memory, hop } = this.engine;
        this.hop = hop;
        this.channels = [0, 1].map((c) => new Float32Array(memory.buffer, api.kv_output(c), hop));
        this.position = hop; // empty: the first quantum renders a hop
        this.busy = 0; // milliseconds spent rendering since the last report
        this.rendered = 0; // samples rendered since the last report
        this.port.onmessage = (event) => this.receive(event.data);
        if (this.failure) this.port.postMessage({ type: 'error', text: this.failure });
    }

    receive(message) {
        const { api } = this.engine;
        if (message.type === 'parameter') {
            if (api.kv_set_parameter(message.index, message.value) !== 0)
                this.port.postMessage({ type: 'error', text: `parameter ${message.index}: ${message.value} is not in 0..1` });
        } else if (message.type === 'program') {
            api.kv_program(message.index);
        } else if (message.type === 'preset') {
            const error = loadPreset(this.engine, message.bytes);
            this.port.postMessage(error ? { type: 'error', text: error } : { type: 'loaded', name: message.name });
        } else if (message.type === 'mono') {
            api.kv_set_mono(message.mono ? 1 : 0);
        }
    }

    process(inputs, outputs) {
        const output = outputs[0];
        if (this.failure) return true; // silent, and the page says why
        const { api } = this.engine;
        for (let done = 0; done < output[0].length; ) {
            if (this.position === this.hop) {
                const start = now();
                api.kv_render();
                this.busy += now() - start;
                this.rendered += this.hop;
                this.position = 0;
            }
            const n = Math.min(output[0].length - done, this.hop - this.position);
            for (let c = 0; c < output.length; ++c)
                output[c].set(this.channels[Math.min(c, 1)].subarray(this.position, this.position + n), done);
            done += n;
            this.position += n;
        }
        if (this.rendered >= sampleRate / 4) {
            const budget = this.busy / ((1000 * this.rendered) / sampleRate);
            this.port.postMessage({ type: 'status', meters: [api.kv_meter(0), api.kv_meter(1)], budget });
            this.busy = 0;
            this.rendered = 0;
        }
        return true;
    }
}

registerProcessor('kivander', KivanderProcessor);
