#!/usr/bin/python3
"""The browser page in headless Chromium: it loads cleanly, plays one engine
at a time whatever the clicks, renders what the native renderer renders for
the same settings in every output configuration, keeps its memory level over
hundreds of downloads, reproduces a sound from a link, and answers bad input
with a message and nothing left running.

usage: web_test.py SITE KIVANDER_RENDER LIBKIVANDER CHROMIUM CHROMEDRIVER [unittest options]
"""
import array
import ctypes
import functools
import http.server
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

SITE, RENDER, LIBKIVANDER, CHROMIUM, CHROMEDRIVER = sys.argv[1:6]

# The instrument is the same code, but FFTW's wasm build uses SIMD128 and the
# native one SSE/AVX, so the transforms differ in the last bits (about 1e-7
# relative) and the engine's reverb and grains carry that along; measured,
# the renders differ by under 4e-7 of full scale. 1e-5 (-100 dBFS) leaves room
# for other compilers and is far below anything audible; a different grain,
# seed, program or pad position differs by 0.01 or more.
SAMPLE_TOLERANCE = 1e-5
LOUDNESS_TOLERANCE_LU = 0.1


def read_float_wav(path):
    """The channels of a 32-bit float WAV (plain or extensible)."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', f'{path}: not a WAV file'
    at, channels, samples = 12, 0, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], 'little')
        body = data[at + 8:at + 8 + size]
        if tag == b'fmt ':
            channels = int.from_bytes(body[2:4], 'little')
            assert int.from_bytes(body[14:16], 'little') == 32, f'{path}: not 32-bit samples'
        elif tag == b'data':
            samples = array.array('f')
            samples.frombytes(body)
        at += 8 + size + (size & 1)
    return [samples[c::channels] for c in range(channels)]


def k_weighted_power(samples):
    """Mean square per 100 ms of one channel after the loudness meter's
    K-weighting filters (their coefficients at 48 kHz)."""
    stages = [((1.53512485958697, -2.69169618940638, 1.19839281085285), (-1.69065929318241, 0.73248077421585)),
              ((1.0, -2.0, 1.0), (-1.99004745483398, 0.99007225036621))]
    x = samples
    for (b0, b1, b2), (a1, a2) in stages:
        y, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
        for s in x:
            v = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, s, y1, v
            y.append(v)
        x = y
    step = 4800
    return [sum(v * v for v in x[i:i + step]) / step for i in range(0, len(x) - step + 1, step)]


def integrated_loudness(channels):
    """Integrated loudness (LUFS) with the absolute and relative gates."""
    powers = [k_weighted_power(c) for c in channels]
    blocks = [sum(sum(p[i + j] for j in range(4)) / 4 for p in powers) for i in range(len(powers[0]) - 3)]
    lufs = lambda z: -0.691 + 10 * math.log10(z)
    gated = [z for z in blocks if z > 0 and lufs(z) > -70]
    relative = lufs(sum(gated) / len(gated)) - 10
    gated = [z for z in gated if lufs(z) > relative]
    return lufs(sum(gated) / len(gated))


# Runs before the page's scripts: keeps every AudioContext the page makes, the
# most open at once, and a tap on each engine's output; window.__suspend
# makes new contexts behave as a browser with no audio device does.
WATCH_AUDIO = '''
window.__contexts = [];
window.__mostOpen = 0;
window.__taps = [];
const open = () => window.__contexts.filter((c) => c.state !== 'closed').length;
window.__open = open;
window.AudioContext = class extends window.AudioContext {
    constructor(...args) {
        super(...args);
        window.__contexts.push(this);
        window.__mostOpen = Math.max(window.__mostOpen, open());
        if (window.__suspend) {
            this.suspend();
            this.resume = () => new Promise(() => {});
        }
    }
};
window.AudioWorkletNode = class extends window.AudioWorkletNode {
    constructor(context, ...args) {
        super(context, ...args);
        const tap = context.createAnalyser();
        tap.fftSize = 32768;
        this.connect(tap);
        window.__taps.push(tap);
    }
};
'''


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def __init__(self):
        super().__init__(('127.0.0.1', 0), functools.partial(QuietHandler, directory=SITE))
        threading.Thread(target=self.serve_forever, daemon=True).start()


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='kivander-web-')
        cls.server = Server()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ('--headless=new', '--no-sandbox', '--autoplay-policy=no-user-gesture-required',
                     '--js-flags=--expose-gc'):
            options.add_argument(flag)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        cls.driver.set_script_timeout(120)
        cls.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': cls.scratch})
        cls.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WATCH_AUDIO})
        cls.address = f'http://127.0.0.1:{cls.server.server_port}/'
        cls.open(cls.address)

    @classmethod
    def open(cls, address):
        cls.driver.get(address)
        WebDriverWait(cls.driver, 30).until(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-ready'))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def call(self, script, *args):
        """Runs `script` (which may await) with window.kivander as `k`; returns its result or raises its error."""
        result = self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            f'(async (k, ...args) => {{ {script} }})(window.kivander, ...Array.from(arguments).slice(0, -1))'
            '.then((value) => done({ value }), (e) => done({ error: String(e.message ?? e) }));', *args)
        if 'error' in result:
            raise RuntimeError(result['error'])
        return result.get('value')

    def message(self):
        return self.driver.find_element(By.ID, 'message').text

    def download(self, program, seconds, seed, x, y, mono=False, config=None):
        """The channels of a WAV made by the page's Download button."""
        for name in os.listdir(self.scratch):
            os.remove(os.path.join(self.scratch, name))
        self.call('await k.choose(args[0]); k.setPad(args[1], args[2]); k.setConfig(args[3]); k.setSeed(args[4]);',
                  program, x, y, config if config is not None else (0 if mono else 1), seed)
        seconds_box = self.driver.find_element(By.ID, 'seconds')
        seconds_box.clear()
        seconds_box.send_keys(str(seconds))
        self.driver.find_element(By.ID, 'download').click()
        deadline = time.time() + 120
        while time.time() < deadline:
            done = [n for n in os.listdir(self.scratch) if n.endswith('.wav')]
            if done:
                return read_float_wav(os.path.join(self.scratch, done[0]))
            time.sleep(0.2)
        self.fail(f'no download; the page says: {self.message()}')

    def native(self, source, seconds, seed, x, y, mono=False, config=None, more=(), rate=48000):
        out = os.path.join(self.scratch, 'native.wav')
        if os.path.exists(out):
            os.remove(out)
        config = config if config is not None else (0 if mono else 1)
        subprocess.run([RENDER, *source, '--seed', str(seed), '--x', str(x), '--y', str(y), '--seconds', str(seconds),
                        '--config', str(config), '--rate', str(rate), '--format', 'float', *more, '--out', out],
                       check=True)
        return read_float_wav(out)

    def open_contexts(self):
        return self.driver.execute_script('return window.__open();')

    def assert_same_sound(self, web, native, what):
        self.assertEqual([len(c) for c in web], [len(c) for c in native], what)
        worst = max(max(abs(a - b) for a, b in zip(w, n)) for w, n in zip(web, native))
        loudest = max(max(map(abs, c)) for c in native)
        self.assertGreater(loudest, 0.001, f'{what}: the native render is silent')
        self.assertLessEqual(worst, SAMPLE_TOLERANCE, f'{what}: samples differ by up to {worst:.3g}')
        return worst

    def test_page_loads_plays_and_lists_every_program(self):
        menu = Select(self.driver.find_element(By.ID, 'program'))
        names = [o.text for o in menu.options]
        self.assertEqual(len(names), 9 + 25)
        self.assertEqual(names[:9], ['liquid', 'bubbles', 'river', 'flame', 'bonfire', 'fireball', 'wind', 'breeze', 'tornado'])
        self.assertIn('Campfire', names)
        families = [g.get_attribute('label') for g in self.driver.find_elements(By.TAG_NAME, 'optgroup')]
        self.assertEqual(families, ['Factory programs', 'Fire', 'Scenes', 'Water', 'Wind'])
        # The pad's picture follows the program.
        menu.select_by_visible_text('Campfire')
        WebDriverWait(self.driver, 10).until(
            lambda d: 'Campfire.png' in d.find_element(By.ID, 'pad').value_of_css_property('background-image'))
        # Real time, keys on the pad: the meters move and the budget shows.
        self.driver.find_element(By.ID, 'play').click()
        self.call('k.setPad(0, 0); document.getElementById("pad").focus();')
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_DOWN).perform()
        pad = self.driver.find_element(By.ID, 'pad')
        self.assertEqual(pad.get_attribute('aria-valuetext'), 'X 0.02, Y 0.01')
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT).key_up(Keys.SHIFT).perform()
        self.assertEqual(pad.get_attribute('aria-valuetext'), 'X 0.12, Y 0.01')
        ActionChains(self.driver).send_keys(Keys.END, Keys.PAGE_DOWN).perform()
        self.assertEqual(pad.get_attribute('aria-valuetext'), 'X 1.00, Y 1.00')
        self.assertIn('X 1.00, Y 1.00', self.driver.find_element(By.ID, 'pad-values').text)
        # A slider's keys: 1 %, with Shift 10 %, Home its end.
        gain = self.driver.find_element(By.CSS_SELECTOR, '#sliders input[data-index="5"]')
        self.call('k.setParameter("gain", 0.5);')
        gain.send_keys(Keys.ARROW_RIGHT)
        self.assertAlmostEqual(float(gain.get_attribute('value')), 0.51)
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_LEFT).key_up(Keys.SHIFT).perform()
        self.assertAlmostEqual(float(gain.get_attribute('value')), 0.41)
        gain.send_keys(Keys.HOME)
        self.assertEqual(float(gain.get_attribute('value')), 0)
        self.call('k.reset();')
        WebDriverWait(self.driver, 20).until(lambda d: '%' in d.find_element(By.ID, 'budget').text)
        WebDriverWait(self.driver, 10).until(lambda d: any(
            'width: 0%' not in m.get_attribute('style') for m in d.find_elements(By.CSS_SELECTOR, '#meters .meter > div > div')))
        self.driver.find_element(By.ID, 'play').click()
        self.call('await k.settled();')
        self.assertEqual(self.open_contexts(), 0)
        # The meters fall to zero on Stop.
        meters = self.driver.find_elements(By.CSS_SELECTOR, '#meters .meter > div > div')
        self.assertEqual([m.get_attribute('style') for m in meters], ['width: 0%;'] * len(meters))
        self.assertEqual(len(meters), 2)
        # The README opens in a new tab as UTF-8 text, with the sound left alone.
        readme = self.driver.find_element(By.LINK_TEXT, 'Read the README')
        self.assertEqual(readme.get_attribute('target'), '_blank')
        text = self.call('const r = await fetch(args[0]); return new TextDecoder("utf-8").decode(await r.arrayBuffer());',
                         readme.get_attribute('href'))
        self.assertIn('<meta charset="utf-8">', text)
        self.assertIn('Contents: [Play it in your browser]', text)
        self.assertIn('·', text)
        errors = [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        self.assertEqual(errors, [])

    def test_a_long_render_shows_progress_and_cancels(self):
        self.open(self.address)
        self.call('await k.choose("wind"); k.setSeed(3);')
        seconds = self.driver.find_element(By.ID, 'seconds')
        seconds.clear()
        seconds.send_keys('600')
        self.driver.find_element(By.ID, 'download').click()
        progress = self.driver.find_element(By.ID, 'progress')
        WebDriverWait(self.driver, 30).until(lambda d: float(progress.get_attribute('value')) > 0.01)
        self.assertTrue(self.driver.find_element(By.ID, 'render-progress').is_displayed())
        self.assertTrue(self.driver.find_element(By.ID, 'download').get_attribute('disabled'))
        self.driver.find_element(By.ID, 'cancel').click()
        WebDriverWait(self.driver, 10).until(lambda d: 'cancelled' in self.message())
        self.assertEqual(self.driver.find_element(By.ID, 'message').get_attribute('class'), 'info')
        self.assertFalse(self.driver.find_element(By.ID, 'render-progress').is_displayed())
        self.assertFalse(self.call('return k.status().rendering;'))
        # The next render runs as usual.
        self.assertEqual(len(self.call('return await k.render({ seconds: 1 });')), 2)

    def test_bonfire_download_equals_the_native_render(self):
        web = self.download('bonfire', 10, 7, 0.5, 0.5)
        native = self.native(['--program', 'bonfire'], 10, 7, 0.5, 0.5)
        worst = self.assert_same_sound(web, native, 'bonfire')
        difference = integrated_loudness(web) - integrated_loudness(native)
        self.assertLessEqual(abs(difference), LOUDNESS_TOLERANCE_LU)
        print(f'bonfire, seed 7, 10 s: samples within {worst:.2g}, loudness within {abs(difference):.4f} LU')

    def test_programs_pad_positions_and_library_textures_sound_as_natively(self):
        library = os.path.join(SITE, 'library')
        cases = [  # program on the page, the renderer's source, seed, x, y, mono
            ('wind', ['--program', 'wind'], 3, 1.0, 0.0, False),
            ('liquid', ['--program', 'liquid'], 11, 0.1, 0.9, True),
            ('Fire/Campfire', ['--preset', os.path.join(library, 'Fire', 'Campfire.texture')], 5, 0.8, 0.3, False),
            ('Water/Creek', ['--preset', os.path.join(library, 'Water', 'Creek.texture')], 9, 0.5, 0.5, False),
        ]
        for program, source, seed, x, y, mono in cases:
            with self.subTest(program=program, x=x, y=y, mono=mono):
                web = self.download(program, 2, seed, x, y, mono)
                self.assertEqual(len(web), 1 if mono else 2)
                self.assert_same_sound(web, self.native(source, 2, seed, x, y, mono), program)

    def test_bad_input_is_refused_with_a_message_and_the_sound_goes_on(self):
        self.call('await k.choose("flame"); k.setPad(0.5, 0.5); k.setMono(false);')
        damaged = [  # the bytes, as a script, and what the message says
            ('new Uint8Array(100)', 'is 100 bytes; a preset is exactly 8660'),
            ('new Uint8Array(8660).fill(255)', r'current.layers\[0\].gainDb is nan, outside -200 to 12; .* and \d+ more'),
            ('new Uint8Array(8660).fill(0)', r'current.streams\[0\].pitchMin is 0, outside 0.001 to 100'),
            ('new Uint8Array(8660).fill(65)', r'current.layers\[0\].gainDb is 12.0784, outside -200 to 12'),
        ]
        for data, reason in damaged:
            with self.subTest(preset=data):
                with self.assertRaisesRegex(RuntimeError, 'damaged.texture: not loaded, ' + reason):
                    self.call(f'k.loadPreset({data}.buffer, "damaged.texture");')
                self.assertIn('damaged.texture: not loaded', self.message())
        for value in ('1.5', '-0.1', 'NaN', '"loud"', 'Infinity'):
            with self.subTest(value=value):
                with self.assertRaisesRegex(RuntimeError, 'is not a number from 0 to 1'):
                    self.call(f'k.setParameter("Gain", {value});')
                self.assertIn('Gain:', self.message())
        with self.assertRaisesRegex(RuntimeError, 'no parameter "Loudness"'):
            self.call('k.setParameter("Loudness", 0.5);')
        # Still flame at its old gain: sound, and only numbers.
        peak = self.call('const [l, r] = await k.render({ seconds: 1, seed: 1 });'
                         'let peak = 0; for (const v of [...l, ...r]) {'
                         '  if (!Number.isFinite(v)) throw new Error("not a number: " + v);'
                         '  peak = Math.max(peak, Math.abs(v)); } return peak;')
        self.assertGreater(peak, 0.001)


    def test_one_engine_whatever_the_clicks(self):
        self.open(self.address)
        play = self.driver.find_element(By.ID, 'play')
        ActionChains(self.driver).double_click(play).perform()
        self.call('await k.settled();')
        self.assertLessEqual(self.open_contexts(), 1)
        self.assertEqual(self.open_contexts(), 1 if self.call('return k.status().playing;') else 0)
        # Play/Stop hammered 200 times, some clicks landing while an engine starts or stops.
        self.call('for (let i = 0; i < 200; ++i) { document.getElementById("play").click();'
                  '  await new Promise((r) => setTimeout(r, (i * 7) % 23)); } await k.settled();')
        self.assertEqual(self.driver.execute_script('return window.__mostOpen;'), 1)
        playing = self.call('return k.status().playing;')
        self.assertEqual(self.open_contexts(), 1 if playing else 0)
        if not playing:
            play.click()
            self.call('await k.settled();')
        WebDriverWait(self.driver, 10).until(lambda d: any(
            'width: 0%' not in m.get_attribute('style') for m in d.find_elements(By.CSS_SELECTOR, '#meters .meter > div > div')))
        play.click()
        self.call('await k.settled();')
        # Silence after Stop: every context the page made is closed.
        self.assertEqual(self.open_contexts(), 0)
        self.assertEqual(self.driver.execute_script('return window.__mostOpen;'), 1)
        self.assertEqual(play.text, 'Play')

    def test_first_play_sounds_at_the_textures_centre_loudness(self):
        self.open(self.address)
        self.assertEqual(self.driver.find_element(By.ID, 'pad').get_attribute('aria-valuetext'), 'X 0.50, Y 0.50')
        seed = int(self.driver.find_element(By.ID, 'seed').get_attribute('value'))
        self.driver.find_element(By.ID, 'play').click()
        self.call('await k.settled();')
        rate = self.driver.execute_script('return window.__contexts[0].sampleRate;')
        # The tap holds the last 32768 samples, (L + R) / 2: read it every 0.6 s for 6 s.
        live = []
        for _ in range(10):
            time.sleep(0.6)
            live += self.driver.execute_script(
                'const t = window.__taps.at(-1); const a = new Float32Array(t.fftSize);'
                't.getFloatTimeDomainData(a); return Array.from(a.subarray(a.length - 28800));')
        self.driver.find_element(By.ID, 'play').click()
        self.call('await k.settled();')
        native = self.native(['--program', 'liquid'], 6, seed, 0.5, 0.5, rate=int(rate))
        native_mono = [(l + r) / 2 for l, r in zip(*native)]
        difference = integrated_loudness([live]) - integrated_loudness([native_mono])
        print(f'first Play: {difference:+.2f} LU from the centre at {rate:.0f} Hz')
        self.assertLessEqual(abs(difference), 3)

    def test_multichannel_downloads_equal_the_native_render(self):
        configs = self.call('return k.configs;')
        for name in ('7.1', 'Ambisonics 3rd order'):
            matching = [i for i, c in enumerate(configs) if c.startswith(name)]
            self.assertTrue(matching, f'no configuration {name} in {configs}')
            config = matching[0]
            with self.subTest(config=configs[config]):
                web = self.download('bonfire', 2, 13, 0.7, 0.2, config=config)
                self.assertEqual(len(web), {'7.1': 8, 'Ambisonics 3rd order': 16}[name])
                self.assert_same_sound(web, self.native(['--program', 'bonfire'], 2, 13, 0.7, 0.2, config=config),
                                       configs[config])

    def test_a_settings_link_restores_the_same_sound(self):
        self.open(self.address)
        self.call('await k.choose("Fire/Campfire"); k.setPad(0.3, 0.7); k.setParameter("tune", 0.4);'
                  'k.setParameter("width", 0.8); k.setConfig(0); k.setWalk(true, "mixed", 7); k.setSeed(123456789);')
        first = self.call('return Array.from((await k.render({ seconds: 2 }))[0]);')
        address = self.call('return k.link();')
        self.open(self.address)  # another sound first, then the link
        self.open(address)
        self.assertEqual(self.message(), '')
        second = self.call('return Array.from((await k.render({ seconds: 2 }))[0]);')
        self.assertEqual(first, second)
        native = self.native(['--preset', os.path.join(SITE, 'library', 'Fire', 'Campfire.texture'),
                              '--tune', '0.4', '--width', '0.8'], 2, 123456789, 0.3, 0.7, config=0,
                             more=('--walk', 'mixed', '--walk-speed', '7'))
        self.assert_same_sound([second], native, 'the link')

    def test_300_downloads_keep_memory_level(self):
        self.open(self.address)
        self.call('await k.choose("flame"); k.setConfig(1); k.setSeed(1);')
        self.driver.find_element(By.ID, 'seconds').clear()
        self.driver.find_element(By.ID, 'seconds').send_keys('1')
        measure = 'for (let i = 0; i < args[0]; ++i) await k.download(); gc(); await new Promise((r) => setTimeout(r, 500)); gc();' \
                  'return await k.memory();'
        early = self.call(measure, 50)
        late = self.call(measure, 250)
        self.assertEqual(self.call('return k.status().downloads;'), 300)
        self.assertIn('Rendered', self.message())
        self.assertEqual(late['worker'], early['worker'])
        grown = (late['heap'] - early['heap']) / 1e6
        print(f'300 downloads: the page heap grew {grown:.1f} MB from download 50 to 300; the worker keeps '
              f'{late["worker"] / 1e6:.0f} MB')
        self.assertLess(grown, 10)
        # And it still plays.
        self.call('k.play(); await k.settled();')
        self.assertTrue(self.call('return k.status().playing;'))
        self.call('k.play(); await k.settled();')

    def test_bad_seeds_and_no_audio_device_leave_nothing_running(self):
        self.open(self.address)
        for seed in ('', 'abc', '-1', '4294967296', '1.5'):
            with self.subTest(seed=seed):
                self.call('k.setSeed(args[0]);', seed)
                self.driver.find_element(By.ID, 'play').click()
                self.call('await k.settled();')
                self.assertIn('Seed:', self.message())
                self.assertEqual(self.driver.find_element(By.ID, 'message').get_attribute('class'), 'error')
                with self.assertRaisesRegex(RuntimeError, 'Seed:'):
                    self.call('await k.download();')
                self.assertEqual(self.call('return k.status();'),
                                 {'wanted': False, 'playing': False, 'rendering': False, 'downloads': 0})
                self.assertEqual(self.open_contexts(), 0)
        self.call('k.setSeed(5);')
        with self.assertRaisesRegex(RuntimeError, 'not loaded'):
            self.call('k.loadPreset(new Uint8Array(100).buffer, "damaged.texture");')
        self.assertEqual(self.open_contexts(), 0)
        # A browser with no audio device: the context stays suspended.
        self.driver.execute_script('window.__suspend = true;')
        self.driver.find_element(By.ID, 'play').click()
        self.call('await k.settled();')
        self.assertIn('did not start the sound', self.message())
        self.assertIn('Connect speakers or headphones', self.message())
        self.assertEqual(self.open_contexts(), 0)
        self.assertFalse(self.call('return k.status().wanted;'))
        self.driver.execute_script('window.__suspend = false;')
        self.driver.find_element(By.ID, 'play').click()
        self.call('await k.settled();')
        self.assertEqual(self.driver.find_element(By.ID, 'message').get_attribute('class'), 'ok')
        self.driver.find_element(By.ID, 'play').click()
        self.call('await k.settled();')

    def test_speed_against_native(self):
        """Not a pass/fail: wasm against native, bonfire in blocks of 512, in one run."""
        library = ctypes.CDLL(LIBKIVANDER)
        library.kivander_create.restype = ctypes.c_void_p
        library.kivander_create.argtypes = [ctypes.c_double, ctypes.c_int, ctypes.c_uint32]
        library.kivander_set_program.argtypes = [ctypes.c_void_p, ctypes.c_int]
        library.kivander_set_parameter.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_float]
        library.kivander_render_interleaved.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int]
        library.kivander_destroy.argtypes = [ctypes.c_void_p]
        seconds = 20

        def native_speed():
            k = library.kivander_create(48000, 512, 7)
            library.kivander_set_program(k, 4)
            library.kivander_set_parameter(k, 0, 0.5)
            library.kivander_set_parameter(k, 1, 0.5)
            buffer = (ctypes.c_float * 1024)()
            blocks = round(seconds * 48000 / 512)
            start = time.perf_counter()
            for _ in range(blocks):
                library.kivander_render_interleaved(k, buffer, 512)
            elapsed = time.perf_counter() - start
            library.kivander_destroy(k)
            return blocks * 512 / 48000 / elapsed

        self.open(self.address)
        native, wasm = [], []
        for _ in range(2):  # interleaved, so both see the same load
            native.append(native_speed())
            wasm.append(self.call('return k.benchmark(args[0]);', seconds))
        ratio = max(wasm) / max(native)
        print(f'speed, bonfire at 48 kHz: wasm {max(wasm):.0f}x real time, native {max(native):.0f}x: '
              f'wasm at {100 * ratio:.0f} % of native')
        self.assertGreater(min(wasm), 1)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
