#!/usr/bin/python3
"""The engine's speed in the browser beside its native speed, in one run,
and what the page costs to download.

usage: bench-web.py BUILD

BUILD is a build folder with engine_bench built and scripts/build-web.sh run.
Prints seconds of audio rendered per wall-clock second ("x real time") of "bonfire" at
the pad's centre in 256-sample hops: native, then WebAssembly in headless
Chromium (best of three runs each), and the sizes of the page's files.
"""
import functools
import gzip
import http.server
import json
import os
import subprocess
import sys
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

arguments = sys.argv[1:]
if arguments in (['--help'], ['-h']):
    print(__doc__.strip())
    sys.exit(0)
if len(arguments) != 1 or arguments[0].startswith('-'):
    print(f'bench-web.py: give one build folder\n\n{__doc__.strip()}', file=sys.stderr)
    sys.exit(2)
build = arguments[0]
site = os.path.join(build, 'web', 'site')
engine_bench = os.path.join(build, 'bench', 'engine_bench')
for path in (os.path.join(site, 'kivander.wasm'), engine_bench):
    if not os.path.exists(path):
        sys.exit(f'bench-web.py: {path} is missing: build engine_bench and run scripts/build-web.sh {build}')

native = json.loads(subprocess.run([engine_bench, '--benchmark_filter=WholeEngineBonfire', '--benchmark_format=json',
                                    '--benchmark_repetitions=3'], check=True, capture_output=True, text=True).stdout)
# Wall-clock time, as the browser's figure is: the benchmark's own counter is per CPU second.
native_x = max(b['x_real_time'] * b['cpu_time'] / b['real_time'] for b in native['benchmarks']
               if b.get('run_type') == 'iteration')

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(QuietHandler, directory=site))
threading.Thread(target=server.serve_forever, daemon=True).start()
options = webdriver.ChromeOptions()
options.binary_location = '/usr/bin/chromium'
for flag in ('--headless=new', '--no-sandbox'):
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service(executable_path='/usr/bin/chromedriver'), options=options)
try:
    driver.set_script_timeout(300)
    driver.get(f'http://127.0.0.1:{server.server_port}/')
    WebDriverWait(driver, 30).until(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-ready'))
    wasm_x = max(driver.execute_script('return window.kivander.benchmark(30);') for _ in range(3))
finally:
    driver.quit()
    server.shutdown()


def size(*names):
    return sum(os.path.getsize(os.path.join(site, n)) for n in names)


def tree_size(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(os.path.join(site, folder)) for f in files)


scripts = [n for n in os.listdir(site) if n.endswith(('.js', '.html', '.css'))]
with open(os.path.join(site, 'kivander.wasm'), 'rb') as f:
    wasm_gzip = len(gzip.compress(f.read(), 9))
print(f'x real time, bonfire, 256-sample hops: native {native_x:.0f}, wasm in Chromium {wasm_x:.0f} '
      f'(native / wasm {native_x / wasm_x:.2f})')
print(f'download: kivander.wasm {size("kivander.wasm") / 1e6:.2f} MB ({wasm_gzip / 1e6:.2f} MB gzipped), '
      f'scripts and page {size(*scripts) / 1e3:.0f} kB, '
      f'pad pictures {tree_size("pictures") / 1e3:.0f} kB, texture library {tree_size("library") / 1e3:.0f} kB '
      f'(each texture and picture loads when chosen)')
