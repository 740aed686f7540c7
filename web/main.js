// The page: the pad, the programs, the controls, live play and downloads,
// all through the instrument's C interface (engine.js). window.kivander is
// the page's API, the same calls the controls make.
import { Library } from './engine.js';

const renderRate = 48000;
const maxSeed = 4294967295;
const walkKinds = ['brownian', 'mixed', 'linear'];
const $ = (id) => document.getElementById(id);

// kind: 'ok' for what worked, 'error' for what did not, 'info' otherwise.
function say(text, kind = 'info') {
    const message = $('message');
    message.textContent = text;
    message.className = text ? kind : '';
}

async function fetchOk(path) {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
    return response;
}

const module = await WebAssembly.compileStreaming(fetchOk('kivander.wasm'));
const library = new Library(module); // names, texts and preset checks; never plays
const info = library.describe();
const textureNames = (await (await fetchOk('library.txt')).text()).split('\n').filter((line) => line.includes('/'));
const P = Object.fromEntries(info.parameters.map((p) => [p.id, p.index]));

// Every program the menu offers: the factory ones, then the library by family.
const programs = [
    ...info.programs.filter((p) => p.family !== 'User').map((p) => ({
        name: p.name, family: p.family, factory: true, index: p.index, picture: `pictures/PAD_${p.family}.jpg`,
    })),
    ...textureNames.map((path) => {
        const [family, name] = path.split('/');
        return { name, family, path, file: `library/${path}.texture`, picture: `library/${path}.png` };
    }),
];
const userProgram = info.programs.find((p) => p.family === 'User').index;
const programKey = (p) => (p.factory ? p.name : p.path);
// A configuration as the page names it: its channels, and 5.1 or 7.1 where it has an LFE.
const configName = (c) => (c.channelNames.includes('LFE') ? `${c.channels - 1}.1 (${c.name})` : c.name);

// The page starts where a texture is full, the pad's centre, so that the
// first Play sounds at the texture's normal level.
function pageDefaults() {
    const values = info.parameters.map((p) => p.defaultValue);
    values[P.x] = 0.5;
    values[P.y] = 0.5;
    return values;
}

const state = {
    program: programs[0],
    preset: null, // the bytes of the playing preset file, if not a factory program
    values: pageDefaults(),
    config: 1,
    walk: { on: false, kind: 1, speed: 5 },
};

// ---- settings ---------------------------------------------------------------------

function seedValue() {
    const text = $('seed').value.trim();
    if (!/^\d+$/.test(text) || Number(text) > maxSeed)
        throw new Error(`Seed: "${text}" is not a whole number from 0 to ${maxSeed}; nothing was started`);
    return Number(text);
}

// What an instrument needs to sound as the page is set: plain data, for the worklet and the worker.
function settings(seed, config = state.config) {
    return {
        seed,
        program: state.preset ? userProgram : state.program.index,
        preset: state.preset,
        values: [...state.values],
        config,
        walk: { ...state.walk },
    };
}

function parameterIndex(name) {
    const key = String(name).toLowerCase();
    const found = info.parameters.find((p) => p.id === key || p.name.toLowerCase() === key);
    if (!found) throw new Error(`no parameter "${name}": the parameters are ${info.parameters.map((p) => p.name).join(', ')}`);
    return found.index;
}

function setParameter(name, value) {
    const index = parameterIndex(name);
    if (typeof value !== 'number' || !(value >= 0 && value <= 1)) {
        const error = new Error(`${info.parameters[index].name}: ${value} is not a number from 0 to 1; it stays ${state.values[index]}`);
        say(error.message, 'error');
        throw error;
    }
    state.values[index] = value;
    send({ type: 'parameter', index, value });
    showParameters();
    changed();
}

function setPad(x, y) {
    const clamp = (v) => Math.min(Math.max(v, 0), 1);
    setParameter('x', clamp(x));
    setParameter('y', clamp(y));
}

function setConfig(config) {
    const found = typeof config === 'number' ? info.configs[config] : info.configs.find((c) => configName(c) === config);
    if (!found) throw new Error(`no output configuration ${config}`);
    state.config = found.index;
    $('config').value = String(found.index);
    sendSettings();
    showConfig();
    changed();
}

function setWalk(on, kind = state.walk.kind, speed = state.walk.speed) {
    const k = typeof kind === 'string' ? walkKinds.indexOf(kind) : kind;
    if (!(k >= 0 && k <= 2) || !(Number.isInteger(speed) && speed >= 1 && speed <= 10))
        throw new Error(`the walk: kind ${kind} or speed ${speed} is out of range (brownian, mixed, linear; 1 to 10)`);
    state.walk = { on: Boolean(on), kind: k, speed };
    sendSettings();
    showWalk();
    changed();
}

// ---- the address: a link reproduces the sound --------------------------------------

function link() {
    const query = new URLSearchParams();
    if (state.preset && !state.program.path) query.set('file', state.program.name);
    else query.set(state.program.factory ? 'program' : 'texture', programKey(state.program));
    for (const p of info.parameters) query.set(p.id, String(state.values[p.index]));
    query.set('config', String(state.config));
    query.set('seed', $('seed').value.trim());
    if (state.walk.on) {
        query.set('walk', walkKinds[state.walk.kind]);
        query.set('speed', String(state.walk.speed));
    }
    return `${location.origin}${location.pathname}?${query}`;
}

let addressTimer = 0;
function changed() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(() => history.replaceState(null, '', link()), 250);
}

// Takes the settings of an address; returns the problems found (the rest is taken).
async function readAddress(search) {
    const query = new URLSearchParams(search);
    const problems = [];
    const name = query.get('program') ?? query.get('texture');
    if (name !== null) {
        try {
            await choose(name);
        } catch (e) {
            problems.push(e.message);
        }
    }
    for (const p of info.parameters) {
        const text = query.get(p.id);
        if (text === null) continue;
        const value = Number(text);
        if (text.trim() !== '' && value >= 0 && value <= 1) state.values[p.index] = value;
        else problems.push(`${p.id}=${text} is not from 0 to 1`);
    }
    if (query.has('config')) {
        const config = Number(query.get('config'));
        if (info.configs[config] && /^\d+$/.test(query.get('config'))) state.config = config;
        else problems.push(`config=${query.get('config')} is not one of 0 to ${info.configs.length - 1}`);
    }
    if (query.has('seed')) $('seed').value = query.get('seed');
    if (query.has('walk')) {
        const kind = walkKinds.indexOf(query.get('walk'));
        const speed = Number(query.get('speed') ?? 5);
        if (kind >= 0 && Number.isInteger(speed) && speed >= 1 && speed <= 10) state.walk = { on: true, kind, speed };
        else problems.push(`walk=${query.get('walk')}, speed=${query.get('speed')}: not a walk`);
    }
    if (query.has('file')) problems.push(`the preset file "${query.get('file')}" cannot travel in a link: load it again`);
    return problems;
}

// ---- showing ------------------------------------------------------------------------

function showParameters() {
    for (const slider of document.querySelectorAll('#sliders input')) {
        const index = Number(slider.dataset.index);
        slider.value = state.values[index];
        slider.nextElementSibling.value = library.parameterText(index, state.values[index]);
    }
    $('on').checked = state.values[P.on] !== 0;
    showPad();
}

function showPad() {
    const x = state.values[P.x];
    const y = state.values[P.y];
    // The marker stays whole inside the pad, corners too.
    $('marker').style.left = `calc(9px + ${x} * (100% - 18px))`;
    $('marker').style.top = `calc(9px + ${y} * (100% - 18px))`;
    const text = `X ${library.parameterText(P.x, x)}, Y ${library.parameterText(P.y, y)}`;
    $('pad-values').textContent = text;
    $('pad').setAttribute('aria-valuetext', text);
}

function showProgram() {
    const picture = state.program.picture;
    $('pad').style.backgroundImage = picture ? `url("${picture}")` : 'none';
    $('pad-name').textContent = state.program.factory
        ? `${state.program.name} (factory ${state.program.family.toLowerCase()})`
        : state.program.path ?? state.program.name;
    const i = programs.indexOf(state.program);
    $('program').value = i >= 0 ? String(i) : '';
}

function showConfig() {
    const config = info.configs[state.config];
    $('config').value = String(state.config);
    $('config-note').textContent = live && live.config !== state.config
        ? `Playing here as ${configName(info.configs[live.config]).toLowerCase()}; Download WAV writes ${configName(config)}.`
        : config.channels > 2 ? `Play uses stereo or mono, as your device offers; Download WAV writes ${configName(config)}.` : '';
}

function showWalk() {
    $('walk-on').checked = state.walk.on;
    $('walk-kind').value = String(state.walk.kind);
    $('walk-speed').value = String(state.walk.speed);
    $('walk-speed').nextElementSibling.value = String(state.walk.speed);
}

function showMeters(levels) {
    const meters = $('meters');
    // After Stop the meters stay, at zero.
    const names = live ? info.configs[live.config].channelNames : [...meters.children].map((row) => row.firstChild.textContent);
    if (meters.children.length !== names.length) {
        meters.replaceChildren(...names.map((name) => {
            const row = document.createElement('div');
            row.className = 'meter';
            row.innerHTML = '<span></span><div><div></div></div>';
            row.firstChild.textContent = name;
            return row;
        }));
    }
    [...meters.children].forEach((row, c) => (row.lastChild.firstChild.style.width = `${Math.round((levels[c] ?? 0) * 100)}%`));
}

// ---- controls -------------------------------------------------------------------------

// Keys on a 0..1 control: arrows 1 %, with Shift 10 %; Home and End the ends.
function keyStep(e, value) {
    const step = e.shiftKey ? 0.1 : 0.01;
    const moves = { ArrowLeft: -step, ArrowDown: -step, ArrowRight: step, ArrowUp: step, PageDown: -0.1, PageUp: 0.1 };
    if (e.key === 'Home') return 0;
    if (e.key === 'End') return 1;
    if (!(e.key in moves)) return null;
    return Math.min(Math.max(Math.round((value + moves[e.key]) * 1000) / 1000, 0), 1);
}

function buildControls() {
    for (const id of ['tune', 'angle', 'width', 'gain']) {
        const p = info.parameters[P[id]];
        const label = document.createElement('label');
        label.innerHTML = `<span>${p.name}</span><input type="range" min="0" max="1" step="0.01" data-index="${p.index}"><output></output>`;
        const input = label.querySelector('input');
        input.addEventListener('input', () => setParameter(p.id, Number(input.value)));
        input.addEventListener('keydown', (e) => {
            const value = keyStep(e, state.values[p.index]);
            if (value === null) return;
            e.preventDefault();
            setParameter(p.id, value);
        });
        $('sliders').append(label);
    }
    $('on').addEventListener('change', (e) => setParameter('on', e.target.checked ? 1 : 0));

    const pad = $('pad');
    const follow = (e) => {
        const box = pad.getBoundingClientRect();
        setPad((e.clientX - box.left - 9) / (box.width - 18), (e.clientY - box.top - 9) / (box.height - 18));
    };
    pad.addEventListener('pointerdown', (e) => {
        pad.setPointerCapture(e.pointerId);
        pad.focus();
        follow(e);
    });
    pad.addEventListener('pointermove', (e) => {
        if (pad.hasPointerCapture(e.pointerId)) follow(e);
    });
    pad.addEventListener('keydown', (e) => {
        const step = e.shiftKey ? 0.1 : 0.01;
        const x = state.values[P.x];
        const y = state.values[P.y];
        const moves = {
            ArrowLeft: [x - step, y], ArrowRight: [x + step, y], ArrowUp: [x, y - step], ArrowDown: [x, y + step],
            Home: [0, y], End: [1, y], PageUp: [x, 0], PageDown: [x, 1],
        };
        const to = moves[e.key];
        if (!to) return;
        e.preventDefault();
        setPad(Math.round(to[0] * 1000) / 1000, Math.round(to[1] * 1000) / 1000);
    });

    const menu = $('program');
    const groups = new Map();
    programs.forEach((program, i) => {
        const family = program.factory ? 'Factory programs' : program.family;
        if (!groups.has(family)) {
            const group = document.createElement('optgroup');
            group.label = family;
            groups.set(family, group);
            menu.append(group);
        }
        groups.get(family).append(new Option(program.name, String(i)));
    });
    menu.addEventListener('change', () => choose(programKey(programs[Number(menu.value)])).catch((e) => say(e.message, 'error')));

    for (const config of info.configs) $('config').append(new Option(`${configName(config)}, ${config.channels} ch`, String(config.index)));
    $('config').addEventListener('change', (e) => setConfig(Number(e.target.value)));

    walkKinds.forEach((kind, i) => $('walk-kind').append(new Option(kind, String(i))));
    const walkChanged = () => setWalk($('walk-on').checked, Number($('walk-kind').value), Number($('walk-speed').value));
    for (const id of ['walk-on', 'walk-kind', 'walk-speed']) $(id).addEventListener('input', walkChanged);

    $('play').addEventListener('click', () => togglePlay());
    $('download').addEventListener('click', () => download().catch((e) => say(e.message, e.cancelled ? 'info' : 'error')));
    $('cancel').addEventListener('click', () => cancelRender());
    $('randomise').addEventListener('click', () => randomise($('randomise-pad').checked));
    $('reset').addEventListener('click', () => reset());
    $('seed').addEventListener('change', () => changed());
    $('copy-link').addEventListener('click', async () => {
        const address = link();
        history.replaceState(null, '', address);
        try {
            await navigator.clipboard.writeText(address);
            say('The link to these settings is copied: it plays the same sound.', 'ok');
        } catch {
            say(`The link to these settings is in the address bar: ${address}`, 'ok');
        }
    });
    $('preset-file').addEventListener('change', async (e) => {
        const file = e.target.files[0];
        if (!file) return;
        try {
            loadPreset(await file.arrayBuffer(), file.name);
        } catch {
            // loadPreset has said why
        }
    });
}

function randomise(movePad) {
    $('seed').value = String(crypto.getRandomValues(new Uint32Array(1))[0]);
    if (movePad) setPad(Math.random(), Math.random());
    changed();
    restart();
    say(`New seed ${$('seed').value}${movePad ? ' and pad point' : ''}.`, 'ok');
}

function reset() {
    state.values = pageDefaults();
    state.config = 1;
    state.walk = { on: false, kind: 1, speed: 5 };
    sendSettings();
    showParameters();
    showConfig();
    showWalk();
    changed();
    say('Settings reset: the pad at its centre, every control at its default.', 'ok');
}

// ---- programs and presets -----------------------------------------------------------------

// Why preset bytes would not play as meant, or "".
function presetProblem(bytes) {
    const problems = library.presetProblem(bytes).split('; ').filter(Boolean);
    const more = problems.length > 3 ? `; and ${problems.length - 3} more` : '';
    return problems.slice(0, 3).join('; ') + more;
}

async function choose(name) {
    const program = programs.find((p) => programKey(p) === name || p.name === name);
    if (!program) throw new Error(`no program or texture "${name}"`);
    let bytes = null;
    if (program.file) {
        bytes = await (await fetchOk(program.file)).arrayBuffer();
        const problem = presetProblem(bytes);
        if (problem) throw new Error(`${program.name}: ${problem}`);
    }
    state.program = program;
    state.preset = bytes;
    sendSettings();
    showProgram();
    changed();
    say('');
}

// Plays a preset file's bytes; a damaged file leaves the sound as it was.
function loadPreset(bytes, fileName = 'the file') {
    const problem = presetProblem(bytes);
    if (problem) {
        const error = new Error(`${fileName}: not loaded, ${problem}. The sound stays as it was.`);
        say(error.message, 'error');
        throw error;
    }
    state.program = { name: fileName, family: 'File', picture: 'pictures/PAD_User.jpg' };
    state.preset = bytes;
    sendSettings();
    showProgram();
    changed();
    say(`Playing ${fileName}`, 'ok');
}

// ---- live play: one engine at a time -----------------------------------------------------
// A click only says what is wanted; one loop at a time brings the sound
// there, so no clicks, keys or errors can start a second engine.

let wanted = false;
let live = null; // { context, node, config } while playing
let restartWanted = false;
let settling = null;

function send(message) {
    live?.node.port.postMessage(message);
}

function sendSettings() {
    if (live) send({ type: 'settings', settings: settings(0, liveConfig(live.context)) });
}

// Live play uses what the device offers: stereo, or mono when that is all
// there is or what was asked for.
function liveConfig(context) {
    return state.config === 0 || context.destination.maxChannelCount < 2 ? 0 : 1;
}

function togglePlay() {
    if (!wanted) {
        try {
            seedValue();
        } catch (e) {
            say(e.message, 'error');
            return settle();
        }
    }
    wanted = !wanted;
    showPlay();
    return settle();
}

function restart() {
    if (!wanted) return;
    restartWanted = true;
    settle();
}

const unsettled = () => (live && (!wanted || restartWanted)) || (!live && wanted);

function settle() {
    settling ??= (async () => {
        while (unsettled()) {
            if (live) await stop();
            else await start();
        }
    })().finally(() => {
        settling = null;
        if (unsettled()) settle(); // a click between the loop's end and now
    });
    return settling;
}

// Resolves once the sound is where the clicks asked for.
async function settled() {
    while (settling) await settling;
}

function showPlay() {
    $('play').textContent = wanted ? 'Stop' : 'Play';
    $('play').setAttribute('aria-pressed', String(wanted));
}

const notRunning = 'The browser did not start the sound: it has no audio output, or it blocks sound on this page. ' +
    'Connect speakers or headphones, or allow sound for this page in the site settings of the address bar, then press Play again.';

async function start() {
    let context = null;
    try {
        const seed = seedValue();
        context = new AudioContext();
        await context.audioWorklet.addModule('worklet.js');
        const config = liveConfig(context);
        const node = new AudioWorkletNode(context, 'kivander', {
            numberOfInputs: 0,
            outputChannelCount: [Math.min(2, Math.max(1, context.destination.maxChannelCount))],
            processorOptions: { module, settings: settings(seed, config), pad: [P.x, P.y] },
        });
        listen(node);
        node.connect(context.destination);
        const timeout = new Promise((resolve) => setTimeout(resolve, 3000));
        await Promise.race([context.resume(), timeout]);
        if (context.state !== 'running') throw new Error(notRunning);
        live = { context, node, config };
        showConfig();
        say(`Playing ${state.program.name}, seed ${seed}.`, 'ok');
    } catch (e) {
        wanted = false;
        showPlay();
        await context?.close().catch(() => {});
        say(e.message, 'error');
    }
}

async function stop() {
    const { context, node } = live;
    live = null;
    restartWanted = false;
    node.port.postMessage({ type: 'stop' });
    node.disconnect();
    await context.close().catch(() => {});
    showMeters([]);
    $('budget').value = '-';
    showConfig();
}

function listen(node) {
    node.onprocessorerror = () => {
        say('The instrument stopped with an error; press Play to start again.', 'error');
        wanted = false;
        showPlay();
        settle();
    };
    node.port.onmessage = ({ data }) => {
        if (live?.node !== node) return; // an engine on its way out
        if (data.type === 'error') say(`The instrument: ${data.text}`, 'error');
        if (data.type !== 'status') return;
        showMeters(data.meters);
        if (data.budget !== undefined) $('budget').value = `${(data.budget * 100).toFixed(1)} %`;
        if (state.walk.on && (data.x !== state.values[P.x] || data.y !== state.values[P.y])) {
            state.values[P.x] = data.x;
            state.values[P.y] = data.y;
            showPad();
            changed();
        }
    };
}

// ---- downloads: rendered by one worker, one render at a time -----------------------------

const worker = new Worker('render-worker.js', { type: 'module' });
worker.postMessage({ type: 'module', module });
let rendering = null; // { id, resolve, reject, chunks, frames, ... } while a render runs
let renders = 0;
let lastLink = null;

worker.onmessage = ({ data }) => {
    if (data.type === 'memory') {
        memoryAnswer?.(data.bytes);
        return;
    }
    const job = rendering;
    if (!job || data.id !== job.id) return;
    if (data.type === 'chunk') {
        job.chunks.push(data.samples);
        $('progress').value = data.done / job.frames;
        $('progress-text').textContent = `${Math.floor((100 * data.done) / job.frames)} %`;
    } else if (data.type === 'done') {
        job.resolve({ chunks: job.chunks, channels: data.channels, frames: job.frames });
    } else if (data.type === 'cancelled') {
        job.reject(Object.assign(new Error('Render cancelled: nothing was written.'), { cancelled: true }));
    } else if (data.type === 'error') {
        job.reject(new Error(`The instrument: ${data.text}`));
    }
};
worker.onerror = (e) => rendering?.reject(new Error(`The render stopped: ${e.message}`));

let memoryAnswer = null;
function workerMemory() {
    return new Promise((resolve) => {
        memoryAnswer = resolve;
        worker.postMessage({ type: 'memory' });
    });
}

function secondsValue() {
    const text = $('seconds').value.trim();
    const seconds = Number(text);
    if (text === '' || !(seconds >= 1 && seconds <= 600)) throw new Error(`Seconds: "${text}" is not from 1 to 600`);
    return seconds;
}

// Renders the current settings offline: { chunks (interleaved), channels, frames }.
async function renderInterleaved({ seconds, seed }) {
    if (rendering) throw new Error('A render is running: wait for it, or Cancel it.');
    const frames = Math.round(seconds * renderRate);
    $('render-progress').hidden = false;
    $('progress').value = 0;
    $('progress-text').textContent = '0 %';
    $('download').disabled = true;
    try {
        return await new Promise((resolve, reject) => {
            rendering = { id: ++renders, resolve, reject, chunks: [], frames };
            worker.postMessage({ type: 'render', id: renders, settings: settings(seed), rate: renderRate, frames });
        });
    } finally {
        rendering = null;
        $('render-progress').hidden = true;
        $('download').disabled = false;
    }
}

function cancelRender() {
    if (rendering) worker.postMessage({ type: 'cancel', id: rendering.id });
}

// The render's channels, one Float32Array each (for scripts and tests).
async function render({ seconds = 10, seed = seedValue() } = {}) {
    if (!(seconds >= 0.01 && seconds <= 600)) throw new Error(`Seconds: ${seconds} is not from 0.01 to 600`);
    const { chunks, channels, frames } = await renderInterleaved({ seconds, seed });
    const planar = Array.from({ length: channels }, () => new Float32Array(frames));
    let at = 0;
    for (const chunk of chunks) {
        const n = chunk.length / channels;
        for (let i = 0; i < n; ++i) for (let c = 0; c < channels; ++c) planar[c][at + i] = chunk[i * channels + c];
        at += n;
    }
    return planar;
}

// A 32-bit float WAV; more than two channels as WAVE_FORMAT_EXTENSIBLE.
function wavBlob(chunks, channels, frames, rate = renderRate) {
    const extensible = channels > 2;
    const header = new DataView(new ArrayBuffer(extensible ? 80 : 58));
    const text = (at, s) => [...s].forEach((ch, i) => header.setUint8(at + i, ch.charCodeAt(0)));
    const dataBytes = frames * channels * 4;
    const fmtBytes = extensible ? 40 : 18;
    text(0, 'RIFF');
    header.setUint32(4, header.byteLength - 8 + dataBytes, true);
    text(8, 'WAVEfmt ');
    header.setUint32(16, fmtBytes, true);
    header.setUint16(20, extensible ? 0xfffe : 3, true);
    header.setUint16(22, channels, true);
    header.setUint32(24, rate, true);
    header.setUint32(28, rate * channels * 4, true);
    header.setUint16(32, channels * 4, true);
    header.setUint16(34, 32, true);
    header.setUint16(36, extensible ? 22 : 0, true);
    let at = 38;
    if (extensible) {
        header.setUint16(38, 32, true); // valid bits
        header.setUint32(40, 0, true); // no speaker mask: the channel names are on the page
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        [0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71].forEach((b, i) => header.setUint8(44 + i, b));
        at = 60;
    }
    text(at, 'fact');
    header.setUint32(at + 4, 4, true);
    header.setUint32(at + 8, frames, true);
    text(at + 12, 'data');
    header.setUint32(at + 16, dataBytes, true);
    return new Blob([header, ...chunks], { type: 'audio/wav' });
}

let downloads = 0;
async function download() {
    const seconds = secondsValue();
    const seed = seedValue();
    const config = info.configs[state.config];
    say(`Rendering ${seconds} s of ${state.program.name}, ${configName(config)}…`);
    const { chunks, channels, frames } = await renderInterleaved({ seconds, seed });
    // One file's bytes at a time: the last link's are let go now.
    if (lastLink) URL.revokeObjectURL(lastLink);
    lastLink = URL.createObjectURL(wavBlob(chunks, channels, frames));
    const anchor = document.createElement('a');
    anchor.href = lastLink;
    const layout = config.channels > 2 ? `-${config.channels}ch` : config.channels === 1 ? '-mono' : '';
    anchor.download = `kivander-${state.program.name.replace(/[^\w-]+/g, '_')}${layout}-seed${seed}.wav`;
    anchor.click();
    downloads += 1;
    say(`Rendered ${anchor.download}`, 'ok');
}

// ---- start -------------------------------------------------------------------------------

buildControls();
$('seed').value = String(crypto.getRandomValues(new Uint32Array(1))[0]);
const problems = await readAddress(location.search);
showParameters();
showProgram();
showConfig();
showWalk();
showPlay();
if (problems.length) say(`The address: ${problems.join('; ')}. The rest was taken.`, 'error');

window.kivander = {
    programs: programs.map(programKey),
    parameters: info.parameters.map((p) => p.name),
    configs: info.configs.map(configName),
    choose,
    setParameter,
    setPad,
    setConfig,
    setMono: (mono) => setConfig(mono ? 0 : 1),
    setWalk,
    loadPreset,
    setSeed: (value) => ($('seed').value = String(value)),
    randomise,
    reset,
    link,
    render,
    download,
    play: togglePlay,
    cancel: cancelRender,
    settled,
    status: () => ({ wanted, playing: live !== null, rendering: rendering !== null, downloads }),
    memory: async () => ({ worker: await workerMemory(), heap: performance.memory?.usedJSHeapSize ?? 0 }),
    benchmark: (seconds) => benchmark(seconds),
};
document.body.dataset.ready = 'true';

// Seconds of bonfire per second of rendering on this thread, in blocks of 512.
function benchmark(seconds = 20) {
    const a = library.api;
    const { instance } = library.create({ seed: 7, program: programs.find((p) => p.name === 'bonfire').index,
        values: pageDefaults(), config: 1 }, renderRate, 512);
    const buffer = a.malloc(4 * 512 * 2);
    const blocks = Math.round((seconds * renderRate) / 512);
    const start = performance.now();
    for (let i = 0; i < blocks; ++i) a.kivander_render_interleaved(instance, buffer, 512);
    const elapsed = (performance.now() - start) / 1000;
    a.free(buffer);
    a.kivander_destroy(instance);
    return (blocks * 512) / renderRate / elapsed;
}
