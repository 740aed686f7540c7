// Renders downloads off the page's thread: one instance of the module for
// the page's life, one instrument per render, destroyed with its buffers
// when the render ends however it ends, so memory stays level over any
// number of renders. Renders in blocks of 512 frames, as kivander-render
// does by default, so the same settings give the same samples.
import { Library } from './engine.js';

const block = 512;
const chunkBlocks = 64; // frames per message: 32768
let library = null;
const cancelled = new Set();

self.onmessage = async ({ data }) => {
    if (data.type === 'module') {
        library = new Library(data.module);
    } else if (data.type === 'cancel') {
        cancelled.add(data.id);
    } else if (data.type === 'render') {
        try {
            await render(data);
        } catch (e) {
            self.postMessage({ type: 'error', id: data.id, text: String(e.message ?? e) });
        }
        cancelled.delete(data.id);
    } else if (data.type === 'memory') {
        self.postMessage({ type: 'memory', bytes: library ? library.memory.buffer.byteLength : 0 });
    }
};

async function render({ id, settings, rate, frames }) {
    const a = library.api;
    const { instance, error } = library.create(settings, rate, block);
    if (error) {
        self.postMessage({ type: 'error', id, text: error });
        return;
    }
    const channels = a.kivander_channels(instance);
    const buffer = a.malloc(4 * block * channels);
    try {
        if (!buffer) throw new Error('the instrument is out of memory');
        let lastYield = Date.now();
        for (let done = 0; done < frames; ) {
            const n = Math.min(block * chunkBlocks, frames - done);
            const chunk = new Float32Array(n * channels);
            for (let at = 0; at < n; at += block) {
                const m = Math.min(block, n - at);
                a.kivander_render_interleaved(instance, buffer, m);
                chunk.set(new Float32Array(library.memory.buffer, buffer, m * channels), at * channels);
            }
            done += n;
            self.postMessage({ type: 'chunk', id, samples: chunk, done }, [chunk.buffer]);
            // Now and then, let a Cancel in.
            if (Date.now() - lastYield > 100) {
                await new Promise((resolve) => setTimeout(resolve, 0));
                lastYield = Date.now();
                if (cancelled.has(id)) {
                    self.postMessage({ type: 'cancelled', id });
                    return;
                }
            }
        }
        self.postMessage({ type: 'done', id, channels });
    } finally {
        if (buffer) a.free(buffer);
        a.kivander_destroy(instance);
    }
}
