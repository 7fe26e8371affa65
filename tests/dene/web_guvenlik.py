#!/usr/bin/env python3
"""eklenti-dene --web's security rules, with plain HTTP requests.

    web_guvenlik.py EKLENTI_DENE PLUGIN

Starts the inspector with the plugin on a free loopback port and checks that every
request without the run's key, with a foreign Host or a foreign Origin is refused,
page, API and live updates alike; that the page loads nothing from elsewhere; that
only the address given listens; and that any other address is refused at start.
"""
import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import unittest

DENE, EKLENTI = sys.argv[1], sys.argv[2]
SURE = 20  # seconds any step may take at most; never reached when things work


def baslat(*adres):
    p = subprocess.Popen([DENE, "--web", *adres, "--", EKLENTI], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    satir = p.stderr.readline()  # the one line, printed once the server listens
    m = re.fullmatch(r"eklenti-dene: http://(127\.0\.0\.1|\[::1\]):(\d+)/\?anahtar=([A-Za-z0-9_-]+)\n", satir)
    if not m:
        p.kill()
        raise AssertionError("unexpected first line: %r" % satir)
    return p, m.group(1).strip("[]"), int(m.group(2)), m.group(3)


def iste(ip, port, yol, basliklar=None, yontem="GET", govde=None):
    """Status, headers and body (at most the first 64 KiB: live updates never end)."""
    c = http.client.HTTPConnection(ip, port, timeout=SURE)
    c.putrequest(yontem, yol, skip_host=True, skip_accept_encoding=True)
    for k, v in (basliklar or {}).items():
        c.putheader(k, v)
    if govde is not None:
        c.putheader("Content-Length", str(len(govde)))
    c.endheaders(govde)
    r = c.getresponse()
    veri = r.read(65536) if r.status != 200 or "event-stream" not in (r.getheader("Content-Type") or "") else b""
    c.close()
    return r.status, r, veri


class Guvenlik(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p, cls.ip, cls.port, cls.anahtar = baslat()
        cls.host = "%s:%d" % (cls.ip, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.p.send_signal(signal.SIGTERM)
        cls.kod = cls.p.wait(SURE)
        cls.p.stderr.close()
        assert cls.kod == 0, "SIGTERM ended the tool with status %d" % cls.kod

    def yol(self, yol, anahtar=None):
        return yol + ("&" if "?" in yol else "?") + "anahtar=" + (self.anahtar if anahtar is None else anahtar)

    YOLLAR = ["/", "/app.js", "/stil.css", "/api/durum", "/api/olaylar?son=0"]

    def test_the_key_opens_every_path(self):
        for y in self.YOLLAR:
            durum, _, _ = iste(self.ip, self.port, self.yol(y), {"Host": self.host})
            self.assertEqual(durum, 200, y)
        durum, _, _ = iste(self.ip, self.port, self.yol("/api/durum"), {"Host": "localhost:%d" % self.port})
        self.assertEqual(durum, 200)

    def test_without_the_key_or_with_another_nothing_is_served(self):
        for y in self.YOLLAR + ["/api/yeniden", "/yok"]:
            durum, _, govde = iste(self.ip, self.port, y, {"Host": self.host})
            self.assertEqual(durum, 401, y)
            self.assertNotIn(b"<html", govde)
            for yanlis in ["", "x", self.anahtar[:-1], self.anahtar + "x", self.anahtar.upper()]:
                durum, _, _ = iste(self.ip, self.port, self.yol(y, yanlis), {"Host": self.host})
                self.assertEqual(durum, 403, (y, yanlis))

    def test_a_foreign_host_is_refused(self):
        for host in ["evil.example:%d" % self.port, "evil.example", "127.0.0.1:%d" % (self.port + 1), None]:
            for y in self.YOLLAR:
                durum, _, _ = iste(self.ip, self.port, self.yol(y), {"Host": host} if host else {})
                self.assertEqual(durum, 403, (host, y))

    def test_a_foreign_origin_is_refused_live_updates_included(self):
        for origin in ["http://evil.example", "null", "http://localhost:%d" % (self.port + 1)]:
            for y in self.YOLLAR:
                durum, _, _ = iste(self.ip, self.port, self.yol(y), {"Host": self.host, "Origin": origin})
                self.assertEqual(durum, 403, (origin, y))
            durum, _, _ = iste(self.ip, self.port, self.yol("/api/cagir"), {"Host": self.host, "Origin": origin},
                               "POST", b'{"method":"merhaba"}')
            self.assertEqual(durum, 403, origin)
        # The page's own origin may call.
        durum, _, govde = iste(self.ip, self.port, self.yol("/api/cagir"),
                               {"Host": self.host, "Origin": "http://" + self.host}, "POST", b'{"method":"merhaba"}')
        self.assertEqual(durum, 200, govde)

    def test_the_page_loads_nothing_from_elsewhere(self):
        durum, r, govde = iste(self.ip, self.port, self.yol("/"), {"Host": self.host})
        self.assertEqual(durum, 200)
        sayfa = govde.decode()
        self.assertNotRegex(sayfa, r"(src|href)=\"(https?:)?//")
        self.assertIn('src="/app.js?anahtar=%s"' % self.anahtar, sayfa)
        csp = r.getheader("Content-Security-Policy")
        self.assertIn("default-src 'none'", csp)
        self.assertIn("script-src 'self'", csp)
        self.assertIn("connect-src 'self'", csp)
        self.assertEqual(r.getheader("Referrer-Policy"), "no-referrer")
        _, _, js = iste(self.ip, self.port, self.yol("/app.js"), {"Host": self.host})
        self.assertNotRegex(js.decode(), r"https?://")

    def test_only_the_address_given_listens(self):
        s = socket.socket()
        s.settimeout(SURE)
        try:
            with self.assertRaises(ConnectionRefusedError):
                s.connect(("127.0.0.2", self.port))
        finally:
            s.close()


class Adres(unittest.TestCase):
    def test_addresses_other_than_loopback_are_refused_at_start(self):
        for adres in ["0.0.0.0:0", "192.0.2.1:0", "[::]:0", "localhost:0", "127.0.0.1"]:
            p = subprocess.run([DENE, "--web", adres, "--", EKLENTI], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=SURE)
            self.assertEqual(p.returncode, 2, adres)
            self.assertIn("--web", p.stderr)

    def test_ipv6_loopback(self):
        try:
            with socket.socket(socket.AF_INET6) as s:
                s.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        p, ip, port, anahtar = baslat("[::1]:0")
        try:
            durum, _, _ = iste(ip, port, "/api/durum?anahtar=" + anahtar, {"Host": "[::1]:%d" % port})
            self.assertEqual(durum, 200)
        finally:
            p.send_signal(signal.SIGINT)
            self.assertEqual(p.wait(SURE), 0)
            p.stderr.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
