// The page: the pad, the program menu, the controls and the offline render.
// window.kivander is the page's API, the same calls the controls make.
import { checkPreset, describe, instantiate } from './engine.js';

const renderRate = 48000;
const padFamilies = ['Liquid', 'Fire', 'Wind']; // the factory programs' pictures, three programs each
const $ = (id) => document.getElementById(id);

function say(text) {
    $('message').textContent = text;
}

async function loadModule() {
    const response = await fetch('kivander.wasm');
    if (!response.ok) throw new Error(`kivander.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compileStreaming(response);
}

async function loadLibrary() {
    const response = await fetch('library.txt');
    if (!response.ok) throw new Error(`library.txt: ${response.status} ${response.statusText}`);
    return (await response.text()).split('\n').filter((line) => line.includes('/'));
}

const module = await loadModule();
const probe = instantiate(module); // never plays
const info = describe(probe);
const library = await loadLibrary();

// Every program the menu offers: the factory ones, then the library by family.
const programs = [
    ...info.programs.map((name, index) => ({ name, family: 'Factory', index, picture: `pictures/PAD_${padFamilies[Math.floor(index / 3)]}.jpg` })),
    ...library.map((path) => {
        const [family, name] = path.split('/');
        return { name, family, file: `library/${path}.texture`, picture: `library/${path}.png` };
    }),
];

const state = {
    program: programs[0],
    preset: null, // the bytes of the playing preset file, if not a factory program
    values: info.parameters.map((p) => p.defaultValue),
    mono: false,
};
let live = null; // { context, node } while playing

function parameterIndex(name) {
    const found = info.parameters.find((p) => p.name.toLowerCase() === String(name).toLowerCase());
    if (!found) throw new Error(`no parameter "${name}": the parameters are ${info.parameters.map((p) => p.name).join(', ')}`);
    return found.index;
}

function settings(seed) {
    return {
        seed,
        program: state.program.index,
        preset: state.preset,
        values: Object.fromEntries(state.values.map((v, i) => [i, v])),
        mono: state.mono,
    };
}

function send(message) {
    live?.node.port.postMessage(message);
}

// ---- parameters ---------------------------------------------------------------

function setParameter(name, value) {
    const index = parameterIndex(name);
    if (typeof value !== 'number' || !(value >= 0 && value <= 1)) {
        const error = new Error(`${info.parameters[index].name}: ${value} is not a number from 0 to 1; it stays ${state.values[index]}`);
        say(error.message);
        throw error;
    }
    state.values[index] = value;
    send({ type: 'parameter', index, value });
    showParameters();
}

function showParameters() {
    for (const p of info.parameters) {
        const value = state.values[p.index];
        const slider = document.querySelector(`#sliders input[data-index="${p.index}"]`);
        if (slider) {
            slider.value = value;
            slider.nextElementSibling.value = `${Math.round(p.shown(value))}${p.suffix}`;
        }
    }
    $('on').checked = state.values[parameterIndex('On')] !== 0;
    const x = state.values[parameterIndex('X')];
    const y = state.values[parameterIndex('Y')];
    $('marker').style.left = `${x * 100}%`;
    $('marker').style.top = `${y * 100}%`;
    $('pad').setAttribute('aria-valuetext', `X ${x.toFixed(2)}, Y ${y.toFixed(2)}`);
}

function buildSliders() {
    for (const name of ['Tune', 'Angle', 'Width', 'Gain']) {
        const p = info.parameters[parameterIndex(name)];
        const label = document.createElement('label');
        label.innerHTML = `<span>${p.name}</span><input type="range" min="0" max="1" step="0.001" data-index="${p.index}"><output></output>`;
        label.querySelector('input').addEventListener('input', (e) => setParameter(p.name, Number(e.target.value)));
        $('sliders').append(label);
    }
    $('on').addEventListener('change', (e) => setParameter('On', e.target.checked ? 1 : 0));
}

// ---- the pad ----------------------------------------------------------------------

function setPad(x, y) {
    const clamp = (v) => Math.min(Math.max(v, 0), 1);
    setParameter('X', clamp(x));
    setParameter('Y', clamp(y));
}

function buildPad() {
    const pad = $('pad');
    const follow = (e) => {
        const box = pad.getBoundingClientRect();
        setPad((e.clientX - box.left) / box.width, (e.clientY - box.top) / box.height);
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
        const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
        const move = moves[e.key];
        if (!move) return;
        e.preventDefault();
        setPad(state.values[parameterIndex('X')] + move[0], state.values[parameterIndex('Y')] + move[1]);
    });
}

// ---- programs ------------------------------------------------------------------------

function buildMenu() {
    const menu = $('program');
    const groups = new Map();
    programs.forEach((program, i) => {
        if (!groups.has(program.family)) {
            const group = document.createElement('optgroup');
            group.label = program.family === 'Factory' ? 'Factory programs' : program.family;
            groups.set(program.family, group);
            menu.append(group);
        }
        groups.get(program.family).append(new Option(program.name, String(i)));
    });
    menu.addEventListener('change', () => choose(programs[Number(menu.value)].name).catch((e) => say(e.message)));
}

function showProgram() {
    $('pad').style.backgroundImage = state.program.picture ? `url("${state.program.picture}")` : 'none';
    const i = programs.indexOf(state.program);
    $('program').value = i >= 0 ? String(i) : '';
}

// Why a preset file's bytes would not play as meant, or "".
function presetProblem(bytes) {
    const problems = checkPreset(probe, bytes).split('; ').filter(Boolean);
    const more = problems.length > 3 ? `; and ${problems.length - 3} more` : '';
    return problems.slice(0, 3).join('; ') + more;
}

async function choose(name) {
    const program = programs.find((p) => p.name === name || `${p.family}/${p.name}` === name);
    if (!program) throw new Error(`no program "${name}"`);
    let bytes = null;
    if (program.file) {
        const response = await fetch(program.file);
        if (!response.ok) throw new Error(`${program.file}: ${response.status} ${response.statusText}`);
        bytes = await response.arrayBuffer();
        const problem = presetProblem(bytes);
        if (problem) throw new Error(`${program.name}: ${problem}`);
    }
    state.program = program;
    state.preset = bytes;
    send(bytes ? { type: 'preset', bytes, name: program.name } : { type: 'program', index: program.index });
    showProgram();
    say('');
}

// Plays a preset file's bytes; a damaged file leaves the sound as it was.
function loadPreset(bytes, fileName = 'the file') {
    const problem = presetProblem(bytes);
    if (problem) {
        const error = new Error(`${fileName}: not loaded, ${problem}. The sound stays as it was.`);
        say(error.message);
        throw error;
    }
    state.program = { name: fileName, family: 'File', picture: null };
    state.preset = bytes;
    send({ type: 'preset', bytes, name: fileName });
    showProgram();
    say(`Playing ${fileName}`);
}

// ---- sound -------------------------------------------------------------------------------

function listen(node) {
    node.onprocessorerror = () => say('The engine stopped with an error: reload the page to play again.');
    node.port.onmessage = ({ data }) => {
        if (data.type === 'error') say(`The engine: ${data.text}`);
        if (data.type !== 'status') return;
        data.meters.forEach((m, c) => ($(`meter-${c}`).style.width = `${Math.round(m * 100)}%`));
        $('budget').value = `${(data.budget * 100).toFixed(1)} %`;
    };
}

function makeNode(context, seed) {
    const node = new AudioWorkletNode(context, 'kivander', {
        numberOfInputs: 0,
        outputChannelCount: [2],
        processorOptions: { module, settings: settings(seed) },
    });
    node.connect(context.destination);
    return node;
}

function seed() {
    const value = Number($('seed').value);
    if (!Number.isInteger(value) || value < 0 || value > 4294967295)
        throw new Error(`Seed: ${$('seed').value} is not a whole number from 0 to 4294967295`);
    return value;
}

async function play() {
    if (live) {
        await live.context.close();
        live = null;
        $('play').textContent = 'Play';
        return;
    }
    const context = new AudioContext();
    await context.audioWorklet.addModule('worklet.js');
    const node = makeNode(context, seed());
    listen(node);
    live = { context, node };
    await context.resume();
    $('play').textContent = 'Stop';
}

// Renders `seconds` of the current settings offline; resolves to the channels.
async function render({ seconds = 10, seed: renderSeed = seed() } = {}) {
    if (!(seconds >= 1 && seconds <= 600)) throw new Error(`Seconds: ${seconds} is not from 1 to 600`);
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: Math.round(seconds * renderRate), sampleRate: renderRate });
    await context.audioWorklet.addModule('worklet.js');
    const node = makeNode(context, renderSeed);
    let failure = '';
    node.port.onmessage = ({ data }) => {
        if (data.type === 'error') failure = data.text;
    };
    node.onprocessorerror = () => (failure = 'it stopped with an error');
    const buffer = await context.startRendering();
    if (failure) throw new Error(`The engine: ${failure}`);
    return [buffer.getChannelData(0), buffer.getChannelData(1)];
}

function wavBlob(channels, rate = renderRate) {
    const frames = channels[0].length;
    const dataBytes = frames * channels.length * 4;
    const view = new DataView(new ArrayBuffer(44 + dataBytes));
    const text = (at, s) => [...s].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
    text(0, 'RIFF');
    view.setUint32(4, 36 + dataBytes, true);
    text(8, 'WAVEfmt ');
    view.setUint32(16, 16, true);
    view.setUint16(20, 3, true); // IEEE float
    view.setUint16(22, channels.length, true);
    view.setUint32(24, rate, true);
    view.setUint32(28, rate * channels.length * 4, true);
    view.setUint16(32, channels.length * 4, true);
    view.setUint16(34, 32, true);
    text(36, 'data');
    view.setUint32(40, dataBytes, true);
    for (let i = 0, at = 44; i < frames; ++i)
        for (const channel of channels) {
            view.setFloat32(at, channel[i], true);
            at += 4;
        }
    return new Blob([view], { type: 'audio/wav' });
}

async function download() {
    const seconds = Number($('seconds').value);
    const renderSeed = seed();
    say(`Rendering ${seconds} s…`);
    const channels = await render({ seconds, seed: renderSeed });
    const kept = state.mono ? [channels[0]] : channels;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(wavBlob(kept));
    link.download = `kivander-${state.program.name.replace(/[^\w-]+/g, '_')}-seed${renderSeed}.wav`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    say(`Rendered ${link.download}`);
}

// ---- start -------------------------------------------------------------------------------

buildSliders();
buildPad();
buildMenu();
$('seed').value = String(Math.floor(Math.random() * 4294967296));
$('output').addEventListener('change', (e) => {
    state.mono = e.target.value === 'mono';
    send({ type: 'mono', mono: state.mono });
});
$('play').addEventListener('click', () => play().catch((e) => say(e.message)));
$('download').addEventListener('click', () => download().catch((e) => say(e.message)));
$('preset-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    try {
        loadPreset(await file.arrayBuffer(), file.name);
    } catch {
        // loadPreset has said why
    }
});
showParameters();
showProgram();

window.kivander = {
    programs: programs.map((p) => (p.family === 'Factory' ? p.name : `${p.family}/${p.name}`)),
    parameters: info.parameters.map((p) => p.name),
    choose,
    setParameter,
    setPad,
    loadPreset,
    setMono: (mono) => {
        $('output').value = mono ? 'mono' : 'stereo';
        $('output').dispatchEvent(new Event('change'));
    },
    setSeed: (value) => ($('seed').value = String(value)),
    render,
    play,
    download,
    benchmark: (seconds) => benchmark(seconds),
};
document.body.dataset.ready = 'true';

// Seconds of audio per second of rendering, on this thread, for `seconds` of bonfire.
function benchmark(seconds = 20) {
    const engine = instantiate(module);
    engine.api.kv_create(7, renderRate);
    engine.api.kv_program(programs.findIndex((p) => p.name === 'bonfire'));
    const hops = Math.round((seconds * renderRate) / engine.hop);
    const start = performance.now();
    for (let i = 0; i < hops; ++i) engine.api.kv_render();
    return (hops * engine.hop) / renderRate / ((performance.now() - start) / 1000);
}
