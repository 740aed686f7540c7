// The AudioWorkletProcessor that plays the instrument live. The wasm module
// arrives compiled, in processorOptions (a worklet cannot fetch); the
// processor keeps one instance of it and one instrument, and renders each
// render quantum through kivander_render.
import { Library } from './engine.js';

// A clock for the budget: `performance` where the worklet has it, else
// Date.now(), summed over two seconds so that its milliseconds even out.
const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();
const quantum = 128;

class KivanderProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { module, settings, pad } = options.processorOptions;
        this.pad = pad; // the indices of X and Y
        this.library = new Library(module);
        const { instance, error } = this.library.create(settings, sampleRate, quantum);
        this.instance = instance ?? 0;
        this.stopped = false;
        this.busy = 0; // milliseconds spent rendering since the last budget
        this.rendered = 0; // frames rendered since then
        this.sinceStatus = 0;
        this.port.onmessage = (event) => this.receive(event.data);
        if (error) {
            this.port.postMessage({ type: 'error', text: error });
            return;
        }
        this.allocate();
    }

    allocate() {
        const a = this.library.api;
        this.channels = a.kivander_channels(this.instance);
        this.pointers = a.malloc(4 * this.channels);
        this.buffers = a.malloc(4 * quantum * this.channels);
        const table = new Uint32Array(this.library.memory.buffer, this.pointers, this.channels);
        for (let c = 0; c < this.channels; ++c) table[c] = this.buffers + 4 * quantum * c;
        this.views = Array.from({ length: this.channels },
            (_, c) => new Float32Array(this.library.memory.buffer, this.buffers + 4 * quantum * c, quantum));
    }

    receive(message) {
        if (!this.instance) return;
        const a = this.library.api;
        if (message.type === 'parameter') {
            if (a.kivander_set_parameter(this.instance, message.index, message.value) !== 0)
                this.port.postMessage({ type: 'error', text: `parameter ${message.index}: ${message.value} is not in 0..1` });
        } else if (message.type === 'settings') {
            // A new program, preset, configuration or walk: all at once, as a download would start.
            const error = this.library.apply(this.instance, message.settings);
            if (error) this.port.postMessage({ type: 'error', text: error });
            if (a.kivander_channels(this.instance) !== this.channels) {
                a.free(this.pointers);
                a.free(this.buffers);
                this.allocate();
            }
        } else if (message.type === 'stop') {
            // The page closes the context next; until then, silence and no engine.
            a.kivander_destroy(this.instance);
            this.instance = 0;
            this.stopped = true;
        }
    }

    process(inputs, outputs) {
        const output = outputs[0];
        if (this.stopped) return false;
        if (!this.instance) return true; // silent, and the page says why
        const a = this.library.api;
        const start = now();
        a.kivander_render(this.instance, this.pointers, output[0].length);
        this.busy += now() - start;
        this.rendered += output[0].length;
        for (let c = 0; c < output.length; ++c) output[c].set(this.views[Math.min(c, this.channels - 1)]);
        this.sinceStatus += output[0].length;
        if (this.sinceStatus >= sampleRate / 10) {
            this.sinceStatus = 0;
            const message = {
                type: 'status',
                meters: this.views.map((_, c) => a.kivander_meter(this.instance, c)),
                x: a.kivander_get_parameter(this.instance, this.pad[0]),
                y: a.kivander_get_parameter(this.instance, this.pad[1]),
            };
            if (this.rendered >= 2 * sampleRate) {
                message.budget = this.busy / ((1000 * this.rendered) / sampleRate);
                this.busy = 0;
                this.rendered = 0;
            }
            this.port.postMessage(message);
        }
        return true;
    }
}

registerProcessor('kivander', KivanderProcessor);
