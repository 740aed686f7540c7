// The engine module: its wasm instance and the few C functions it exports.
// Shared by the page (names, benchmark) and the AudioWorklet (sound).

// The module is built standalone, so it imports a handful of WASI system
// calls. Nothing here has files, a clock or an environment: each call
// reports "not supported" or an empty answer.
function systemImports(module, memory) {
    const notSupported = 52;
    const calls = {
        proc_exit: (code) => {
            throw new Error(`the engine stopped (exit ${code})`);
        },
        environ_sizes_get: (count, size) => {
            const view = new DataView(memory().buffer);
            view.setUint32(count, 0, true);
            view.setUint32(size, 0, true);
            return 0;
        },
        args_sizes_get: (count, size) => calls.environ_sizes_get(count, size),
        fd_write: (fd, iovs, iovsLength, written) => {
            // Accepted and dropped: the engine has nothing to say on a console.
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

function readText(memory, pointer) {
    const bytes = new Uint8Array(memory.buffer, pointer);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// A new engine instance of the compiled module. All its memory is reserved
// at instantiation and never grows, so views on it stay valid.
export function instantiate(module) {
    let memory = null;
    const instance = new WebAssembly.Instance(module, systemImports(module, () => memory));
    const api = instance.exports;
    memory = api.memory;
    api._initialize?.();
    return { api, memory, hop: api.kv_hop() };
}

// The names and ranges the page shows. Main thread only: worklets have no TextDecoder.
export function describe({ api, memory }) {
    return {
        programs: Array.from({ length: api.kv_program_count() }, (_, i) => readText(memory, api.kv_program_name(i))),
        parameters: Array.from({ length: api.kv_parameter_count() }, (_, i) => ({
            index: i,
            name: readText(memory, api.kv_parameter_name(i)),
            defaultValue: api.kv_parameter_default(i),
            suffix: readText(memory, api.kv_parameter_suffix(i)),
            shown: (value) => api.kv_parameter_shown(i, value),
        })),
    };
}

// Sets an engine up from a plain description: the seed and rate, a factory
// program index or a preset file's bytes, parameter values by index, mono.
// Returns an error text, or "" when everything was taken.
export function setUp(engine, settings, rate) {
    const { api } = engine;
    if (api.kv_create(settings.seed >>> 0, rate) !== 0) return 'the engine could not start';
    if (settings.preset) {
        const error = loadPreset(engine, settings.preset);
        if (error) return error;
    } else if (api.kv_program(settings.program ?? 0) !== 0) {
        return `no factory program ${settings.program}`;
    }
    for (const [index, value] of Object.entries(settings.values ?? {}))
        if (api.kv_set_parameter(Number(index), value) !== 0) return `parameter ${index}: ${value} is not in 0..1`;
    api.kv_set_mono(settings.mono ? 1 : 0);
    return '';
}

function writePreset({ api, memory }, bytes) {
    const data = new Uint8Array(bytes);
    const room = api.kv_preset_size();
    new Uint8Array(memory.buffer, api.kv_preset_buffer(), room).set(data.subarray(0, room));
    return data.length;
}

// Why a preset file's bytes would not play, or "". Main thread only.
export function checkPreset(engine, bytes) {
    const size = writePreset(engine, bytes);
    return engine.api.kv_check_preset(size) === 0 ? '' : readText(engine.memory, engine.api.kv_message());
}

// Plays a preset file's bytes; an error text or "". The page checks them first.
export function loadPreset(engine, bytes) {
    const size = writePreset(engine, bytes);
    return engine.api.kv_load_preset(size) === 0 ? '' : 'the engine refused the preset';
}
