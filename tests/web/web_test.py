#!/usr/bin/python3
"""The browser page in headless Chromium: it loads cleanly, plays, renders
what the native renderer renders for the same settings, and answers bad
input with a message.

usage: web_test.py SITE KIVANDER_RENDER CHROMIUM CHROMEDRIVER [unittest options]
"""
import array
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

SITE, RENDER, CHROMIUM, CHROMEDRIVER = sys.argv[1:5]

# The engine is the same code, but FFTW's wasm build is scalar and the native
# one vectorised, so the transforms differ in the last bits (about 1e-7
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
        for flag in ('--headless=new', '--no-sandbox', '--autoplay-policy=no-user-gesture-required'):
            options.add_argument(flag)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        cls.driver.set_script_timeout(120)
        cls.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': cls.scratch})
        cls.driver.get(f'http://127.0.0.1:{cls.server.server_port}/')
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

    def download(self, program, seconds, seed, x, y, mono=False):
        """The channels of a WAV made by the page's Download button."""
        for name in os.listdir(self.scratch):
            os.remove(os.path.join(self.scratch, name))
        self.call('await k.choose(args[0]); k.setPad(args[1], args[2]); k.setMono(args[3]); k.setSeed(args[4]);',
                  program, x, y, mono, seed)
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

    def native(self, source, seconds, seed, x, y, mono=False):
        out = os.path.join(self.scratch, 'native.wav')
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([RENDER, *source, '--seed', str(seed), '--x', str(x), '--y', str(y), '--seconds', str(seconds),
                        '--config', '0' if mono else '1', '--format', 'float', '--out', out], check=True)
        return read_float_wav(out)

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
        WebDriverWait(self.driver, 20).until(lambda d: '%' in d.find_element(By.ID, 'budget').text)
        meter = self.driver.find_element(By.ID, 'meter-0').get_attribute('style')
        self.driver.find_element(By.ID, 'play').click()
        self.assertNotIn('width: 0%', meter)
        errors = [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        self.assertEqual(errors, [])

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
            ('new Uint8Array(100)', 'a preset file is exactly 8660 bytes; this one is 100'),
            ('new Uint8Array(8660).fill(255)', r'current.layers\[0\].gainDb is nan; .* and \d+ more'),
            ('new Uint8Array(8660).fill(65)', r'current.streams\[0\].packName "A+" is not a built-in grain pack'),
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


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
