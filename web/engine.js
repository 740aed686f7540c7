// The instrument's C interface (instrument/kivander.h) as the WebAssembly
// module exports it, for the page, the render worker and the AudioWorklet.
// Everything the page plays goes through these kivander_* calls.

// The module is built standalone, so it imports a handful of WASI system
// calls. Nothing here has files, a clock or an environment: each call
// reports "not supported" or an empty answer.
function systemImports(module, memory) {
    const notSupported = 52;
    const calls = {
        proc_exit: (code) => {
            throw new Error(`the instrument stopped (exit ${code})`);
        },
        environ_sizes_get: (count, size) => {
            const view = new DataView(memory().buffer);
            view.setUint32(count, 0, true);
            view.setUint32(size, 0, true);
            return 0;
        },
        args_sizes_get: (count, size) => calls.environ_sizes_get(count, size),
        fd_write: (fd, iovs, iovsLength, written) => {
            // Accepted and dropped: the instrument has nothing to say on a console.
            const view = new DataView(memory().buffer);
            let total = 0;
            for (let i = 0; i < iovsLength; ++i) total += view.getUint32(iovs + 8 * i + 4, true);
            view.setUint32(written, total, true);
            return 0;
        },
    };
    const imports = {};
    for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
        if (kind !== 'function') continue;
        imports[name] ??= {};
        imports[name][field] = calls[field] ?? (() => notSupported);
    }
    return imports;
}

// UTF-8 by hand: worklets have no TextDecoder.
function decodeUtf8(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; ) {
        const b = bytes[i++];
        let code = b;
        if (b >= 0xf0) code = ((b & 0x07) << 18) | ((bytes[i++] & 0x3f) << 12) | ((bytes[i++] & 0x3f) << 6) | (bytes[i++] & 0x3f);
        else if (b >= 0xe0) code = ((b & 0x0f) << 12) | ((bytes[i++] & 0x3f) << 6) | (bytes[i++] & 0x3f);
        else if (b >= 0xc0) code = ((b & 0x1f) << 6) | (bytes[i++] & 0x3f);
        text += String.fromCodePoint(code);
    }
    return text;
}

// One instance of the compiled module: the C interface and its memory. All
// memory is reserved at instantiation and never grows, so views stay valid.
export class Library {
    constructor(module) {
        let memory = null;
        const instance = new WebAssembly.Instance(module, systemImports(module, () => memory));
        this.api = instance.exports;
        memory = this.api.memory;
        this.memory = memory;
        this.api._initialize?.();
        this.scratch = this.api.malloc(4096); // texts the interface writes
    }

    text(pointer) {
        if (!pointer) return null;
        const bytes = new Uint8Array(this.memory.buffer, pointer);
        return decodeUtf8(bytes.subarray(0, bytes.indexOf(0)));
    }

    // A text a kivander_* call writes into a buffer (out, size): the call is
    // given the buffer and returns a length, or -1.
    written(call) {
        const length = call(this.scratch, 4096);
        return length < 0 ? null : this.text(this.scratch);
    }

    // Copies bytes into the module's memory for `use(pointer, size)`, and frees them.
    withBytes(bytes, use) {
        const data = new Uint8Array(bytes);
        const pointer = this.api.malloc(Math.max(data.length, 1));
        if (!pointer) throw new Error('the instrument is out of memory');
        try {
            new Uint8Array(this.memory.buffer, pointer, data.length).set(data);
            return use(pointer, data.length);
        } finally {
            this.api.free(pointer);
        }
    }

    // What the page shows: programs, parameters and configurations. Main thread.
    describe() {
        const a = this.api;
        const count = (n, f) => Array.from({ length: n }, (_, i) => f(i));
        return {
            version: this.text(a.kivander_version()),
            programs: count(a.kivander_program_count(), (i) => ({
                index: i,
                name: this.text(a.kivander_program_name(i)),
                family: this.text(a.kivander_program_family(i)),
            })),
            parameters: count(a.kivander_parameter_count(), (i) => ({
                index: i,
                id: this.text(a.kivander_parameter_id(i)),
                name: this.text(a.kivander_parameter_name(i)),
                defaultValue: a.kivander_parameter_default(i),
            })),
            configs: count(a.kivander_config_count(), (i) => ({
                index: i,
                name: this.text(a.kivander_config_name(i)),
                channels: a.kivander_config_channels(i),
                channelNames: count(a.kivander_config_channels(i), (c) =>
                    this.written((out, size) => a.kivander_config_channel_name(i, c, out, size))),
            })),
        };
    }

    parameterText(index, value) {
        return this.written((out, size) => this.api.kivander_parameter_text(index, value, out, size));
    }

    // Why preset bytes would not play, or "".
    presetProblem(bytes) {
        return this.withBytes(bytes, (pointer, size) =>
            this.api.kivander_check_preset(pointer, size, this.scratch, 4096) === 0 ? '' : this.text(this.scratch));
    }

    // A new instrument set up from plain settings (see settings() in main.js):
    // { instance } or { error }. The caller destroys the instance.
    create(settings, rate, block) {
        const a = this.api;
        const instance = a.kivander_create(rate, block, settings.seed >>> 0);
        if (!instance) return { error: 'the instrument could not start (out of memory?)' };
        const error = this.apply(instance, settings);
        if (error) {
            a.kivander_destroy(instance);
            return { error };
        }
        return { instance };
    }

    // Applies settings to an instance: an error text, or "".
    apply(instance, settings) {
        const a = this.api;
        if (settings.preset) {
            const error = this.withBytes(settings.preset, (pointer, size) =>
                a.kivander_load_preset(instance, pointer, size, this.scratch, 4096) === 0 ? '' : this.text(this.scratch));
            if (error) return `the preset: ${error}`;
        } else if (a.kivander_set_program(instance, settings.program ?? 0) !== 0) {
            return `no program ${settings.program}`;
        }
        for (const [index, value] of (settings.values ?? []).entries())
            if (a.kivander_set_parameter(instance, index, value) !== 0) return `parameter ${index}: ${value} is not in 0..1`;
        if (a.kivander_set_config(instance, settings.config ?? 1) !== 0) return `no output configuration ${settings.config}`;
        const walk = settings.walk ?? { on: false, kind: 1, speed: 5 };
        if (a.kivander_set_walk(instance, walk.on ? 1 : 0, walk.kind, walk.speed) !== 0)
            return `the walk: kind ${walk.kind} or speed ${walk.speed} is out of range`;
        return '';
    }
}
