#!/usr/bin/python3
"""The web console in a real browser: headless Chromium, driven by Selenium, against pelnor-serverd on a
demo database with a simulated terminal. Usage: console_browser_test.py SERVERD TERMINAL DEMODB"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

SERVERD, TERMINAL, DEMODB = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
HOSTILE_NAME = '<b id="x">Caixa</b>'
UNKNOWN_CODE = '7899999999917'
WAIT = 30  # seconds; the terminal list refreshes every 3 s


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(predicate, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError('timed out waiting for ' + what)


class BrowserCase(unittest.TestCase):
    TOKEN = None

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix='console_browser_')
        cls.processes = []
        db = os.path.join(cls.home, 'shop.fdb')
        subprocess.run([DEMODB, db, '--products', '50', '--seed', '3'], check=True, stdout=subprocess.DEVNULL)
        cls.terminal_port, cls.console_port = free_port(), free_port()
        with open(os.path.join(cls.home, 'caminho.ini'), 'w') as f:
            f.write('[DATABASEESTOQUE]\nCAMINHO=%s\nUSUARIO=SYSDBA\nSENHA=x\n' % db)
        with open(os.path.join(cls.home, 'qx730pel.ini'), 'w') as f:
            f.write('[SERVER]\nPort=%d\nBindAddress=127.0.0.1\n' % cls.terminal_port)
        with open(os.path.join(cls.home, 'pelnor.ini'), 'w') as f:
            f.write('[STATUS]\nPort=%d\n' % cls.console_port)
            if cls.TOKEN:
                f.write('Token=%s\n' % cls.TOKEN)
        cls.log = open(os.path.join(cls.home, 'serverd.out'), 'w+')
        env = dict(os.environ, PELNOR_HOME=cls.home, LC_ALL='C')
        cls.processes.append(subprocess.Popen([SERVERD], env=env, stdout=cls.log, stderr=subprocess.STDOUT))
        wait_for(lambda: 'Web console on' in open(cls.log.name).read(), 'the console to listen')
        cls.processes.append(subprocess.Popen(
            [TERMINAL, 'run', '--host', '127.0.0.1', '--port', str(cls.terminal_port), '--name', HOSTILE_NAME],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--disable-dev-shm-usage', '--window-size=1280,1400',
                         '--user-data-dir=' + os.path.join(cls.home, 'chromium')):
            options.add_argument(argument)
        cls.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for process in reversed(cls.processes):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        cls.log.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def texts(self, selector):
        return [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, selector)]

    def severe_errors(self):
        return [entry for entry in self.driver.get_log('browser') if entry['level'] == 'SEVERE']


class ConsoleInABrowser(BrowserCase):
    def test_console_shows_terminals_codes_not_found_and_reloads(self):
        d = self.driver
        d.get('http://127.0.0.1:%d/' % self.console_port)
        WebDriverWait(d, WAIT).until(lambda _: HOSTILE_NAME in self.texts('#terminals td.name'))
        # The name is text on the page, not markup: no element of that id came into being.
        self.assertEqual(d.find_elements(By.ID, 'x'), [])
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, '#terminals b'), [])

        subprocess.run([TERMINAL, 'query', '--host', '127.0.0.1', '--port', str(self.terminal_port), UNKNOWN_CODE],
                       check=True, stdout=subprocess.DEVNULL)
        WebDriverWait(d, WAIT).until(lambda _: UNKNOWN_CODE in self.texts('#notfound td.code'))
        csv = d.find_element(By.ID, 'csv').get_attribute('href')
        self.assertIn('format=csv', csv)

        when = d.find_element(By.ID, 'load-when')
        WebDriverWait(d, WAIT).until(lambda _: when.get_attribute('data-iso'))
        before = when.get_attribute('data-iso')
        shown_before = when.text
        time.sleep(1.1)  # the page shows the time to the second: let the next load end in another second
        d.find_element(By.ID, 'reload').click()
        WebDriverWait(d, WAIT).until(lambda _: when.get_attribute('data-iso') != before)
        self.assertNotEqual(when.text, shown_before)
        self.assertEqual(d.find_element(By.ID, 'load-trigger').text, 'console')
        self.assertEqual(d.find_element(By.ID, 'load-result').text, 'completed')
        # No script error on the page (the policy would report a blocked script here too).
        self.assertEqual(self.severe_errors(), [])

    def test_values_read_from_one_terminal_go_to_another_only_when_confirmed(self):
        d = self.driver
        second = subprocess.Popen(
            [TERMINAL, 'run', '--host', '127.0.0.1', '--port', str(self.terminal_port), '--name', 'Caixa2'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            d.get('http://127.0.0.1:%d/' % self.console_port)
            choice = Select(d.find_element(By.ID, 'cfg-terminal'))
            WebDriverWait(d, WAIT).until(lambda _: any('Caixa2' in o.text for o in choice.options))
            first_id = next(o.get_attribute('value') for o in choice.options if 'Caixa</b>' in o.text)
            second_id = next(o.get_attribute('value') for o in choice.options if 'Caixa2' in o.text)

            choice.select_by_value(first_id)
            d.find_element(By.ID, 'cfg-network-read').click()
            servip = d.find_element(By.ID, 'cfg-network-servip')
            WebDriverWait(d, WAIT).until(lambda _: servip.get_attribute('value'))
            # Another terminal chosen: the form keeps the first one's values, as a hurried user leaves them.
            choice.select_by_value(second_id)
            text1 = d.find_element(By.ID, 'cfg-network-text1')
            text1.clear()
            text1.send_keys('Oferta')
            state = d.find_element(By.ID, 'cfg-network-state')

            d.find_element(By.ID, 'cfg-network-send').click()
            question = WebDriverWait(d, WAIT).until(expected_conditions.alert_is_present())
            self.assertIn('these values were read from', question.text)
            question.dismiss()
            WebDriverWait(d, WAIT).until(lambda _: 'not sent' in state.text)

            d.find_element(By.ID, 'cfg-network-send').click()
            WebDriverWait(d, WAIT).until(expected_conditions.alert_is_present()).accept()
            # The first terminal's Terminal IP too: asked apart.
            address = WebDriverWait(d, WAIT).until(expected_conditions.alert_is_present())
            self.assertIn('two terminals with one address', address.text)
            address.accept()
            WebDriverWait(d, WAIT).until(lambda _: 'send: applied' in state.text)
            # The browser notes each 409 as a failed load; no script error besides.
            self.assertEqual([e for e in self.severe_errors() if e['source'] != 'network'], [])
        finally:
            second.send_signal(signal.SIGTERM)
            second.wait(10)


class ConsoleBehindAToken(BrowserCase):
    TOKEN = 'a-long-token-for-the-shop-office'

    def test_the_login_form_opens_the_console_with_a_cookie_scripts_cannot_read(self):
        d = self.driver
        d.get('http://127.0.0.1:%d/' % self.console_port)
        self.assertEqual(d.find_elements(By.ID, 'reload'), [])  # only the form
        d.find_element(By.ID, 'token').send_keys('wrong token')
        d.find_element(By.ID, 'login').click()
        WebDriverWait(d, WAIT).until(lambda _: 'Wrong token.' in d.page_source)
        d.find_element(By.ID, 'token').send_keys(self.TOKEN)
        d.find_element(By.ID, 'login').click()
        WebDriverWait(d, WAIT).until(lambda _: d.find_elements(By.ID, 'reload'))
        WebDriverWait(d, WAIT).until(lambda _: d.find_element(By.ID, 'load-result').text == 'completed')
        self.assertEqual(d.execute_script('return document.cookie'), '')  # HttpOnly
        self.assertEqual([c['sameSite'] for c in d.get_cookies()], ['Strict'])
        # Log out ends the session: the form again, and the old cookie opens nothing.
        d.find_element(By.ID, 'logout').click()
        WebDriverWait(d, WAIT).until(lambda _: d.find_elements(By.ID, 'token'))
        self.assertEqual(d.find_elements(By.ID, 'reload'), [])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
