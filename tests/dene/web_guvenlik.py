#!/usr/bin/env python3
"""eklenti-dene --web's security rules, with plain HTTP requests.

    web_guvenlik.py EKLENTI_DENE PLUGIN

Starts the inspector with the plugin on a free loopback port and checks that every
request without the run's key, with a foreign Host or a foreign Origin is refused,
page, API and live updates alike; that the page loads nothing from elsewhere; that
only the address given listens; that any other address is refused at start; that a
session file sent from a page is size-limited; and that a recording shown with
--web --oynat FILE starts no process and refuses what would.
"""
import base64
import http.client
import json
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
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

    YOLLAR = ["/", "/app.js", "/stil.css", "/api/durum", "/api/olaylar?son=0", "/api/oturum"]

    def test_the_key_opens_every_path(self):
        for y in self.YOLLAR:
            durum, _, _ = iste(self.ip, self.port, self.yol(y), {"Host": self.host})
            self.assertEqual(durum, 200, y)
        durum, _, _ = iste(self.ip, self.port, self.yol("/api/durum"), {"Host": "localhost:%d" % self.port})
        self.assertEqual(durum, 200)

    def test_without_the_key_or_with_another_nothing_is_served(self):
        for y in self.YOLLAR + ["/api/yeniden", "/api/kayit", "/api/oynat", "/yok"]:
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


    def test_a_session_file_from_a_page_is_size_limited_and_checked(self):
        ust = {"Host": self.host, "Origin": "http://" + self.host}
        for y in ["/api/kayit", "/api/oynat"]:
            durum, _, _ = iste(self.ip, self.port, self.yol(y), ust, "POST", b"x" * (8 << 20 | 1))
            self.assertEqual(durum, 413, y)
            durum, _, govde = iste(self.ip, self.port, self.yol(y), ust, "POST", b'{"zelmun-oturum":9}\n')
            self.assertEqual(durum, 400, y)
            self.assertIn(b"not a session file", govde)


    def ham(self, veri, sure=SURE):
        """Sends raw bytes on a new connection; the status line of what comes back, or "" when nothing did."""
        with socket.create_connection((self.ip, self.port), timeout=sure) as s:
            try:
                s.sendall(veri)
                return s.makefile("rb").readline().decode("latin-1").rstrip("\r\n")
            except OSError:
                return ""

    def test_a_request_head_is_bounded_before_the_key_is_looked_at(self):
        bas = "GET /api/durum HTTP/1.1\r\nHost: %s\r\n" % self.host
        self.assertTrue(self.ham((bas + "X: 1\r\n" * 1000 + "\r\n").encode()).startswith("HTTP/1.1 431 "))
        self.assertTrue(self.ham((bas + "X: %s\r\n\r\n" % ("a" * 40000)).encode()).startswith("HTTP/1.1 431 "))
        # The connection is closed: the server reads no further head lines from it.
        with socket.create_connection((self.ip, self.port), timeout=SURE) as s:
            s.sendall((bas + "X: 1\r\n" * 200).encode())
            self.assertTrue(s.makefile("rb").read().startswith(b"HTTP/1.1 431 "))

    def test_connections_that_never_finish_a_head_do_not_lock_out_the_page(self):
        yumusak, sert = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(yumusak, min(sert, 4096)), sert))
        tutulan = []
        try:
            for _ in range(1000):
                s = socket.create_connection((self.ip, self.port), timeout=SURE)
                tutulan.append(s)
                try:
                    s.sendall(("GET /api/durum HTTP/1.1\r\nHost: %s\r\n" % self.host).encode())
                except OSError:
                    pass  # closed to make room: held all the same
            c = http.client.HTTPConnection(self.ip, self.port, timeout=5)
            c.request("GET", self.yol("/api/durum"), headers={"Host": self.host})
            self.assertEqual(c.getresponse().status, 200)
            c.close()
        finally:
            for s in tutulan:
                s.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (yumusak, sert))

    def test_a_body_without_a_length_is_refused(self):
        bas = ("POST %s HTTP/1.1\r\nHost: %s\r\nTransfer-Encoding: chunked\r\n\r\n"
               % (self.yol("/api/kayit"), self.host))
        self.assertTrue(self.ham((bas + "14\r\n" + '{"zelmun-oturum":1}\n' + "\r\n0\r\n\r\n").encode())
                        .startswith("HTTP/1.1 413 "))

    def test_session_files_sent_at_once_are_read_one_by_one_and_their_events_bounded(self):
        ust = {"Host": self.host, "Origin": "http://" + self.host}
        bas = b'{"zelmun-oturum":1}\n'
        olay = b'{"t":0,"olay":"x"}\n'
        durum, _, govde = iste(self.ip, self.port, self.yol("/api/kayit"), ust, "POST", bas + olay * 100001)
        self.assertEqual(durum, 413, govde)
        self.assertIn(b"100000 events", govde)
        sonuc = []

        def yukle(n):
            sonuc.append(iste(self.ip, self.port, self.yol("/api/kayit"), ust, "POST", bas + olay * n)[0])

        iplikler = [threading.Thread(target=yukle, args=(n,)) for n in (100000, 1000, 10, 1)]
        for t in iplikler:
            t.start()
        for t in iplikler:
            t.join()
        self.assertEqual(sonuc, [200] * 4)


class Kayit(unittest.TestCase):
    def test_a_recording_on_a_page_starts_no_process(self):
        satir = {"t": 5, "olay": "cerceve", "yon": "giden", "govde": '{"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"}'}
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl") as f:
            f.write('{"zelmun-oturum":1}\n' + json.dumps(satir) + "\n")
            f.flush()
            p = subprocess.Popen([DENE, "--web", "--oynat", f.name], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                satir = p.stderr.readline()
                m = re.fullmatch(r"eklenti-dene: http://127\.0\.0\.1:(\d+)/\?anahtar=([A-Za-z0-9_-]+)\n", satir)
                self.assertTrue(m, satir)
                port, anahtar = int(m.group(1)), m.group(2)
                ust = {"Host": "127.0.0.1:%d" % port, "Origin": "http://127.0.0.1:%d" % port}
                durum, _, govde = iste("127.0.0.1", port, "/api/durum?anahtar=" + anahtar, ust)
                self.assertEqual(durum, 200)
                self.assertIn(b"zelmun/merhaba", base64.b64decode(json.loads(govde)["cerceveler"][0]["ham"]))
                for y, g in [("/api/cagir", b'{"method":"merhaba"}'), ("/api/yeniden", b"{}"),
                             ("/api/oynat", open(f.name, "rb").read())]:
                    durum, _, _ = iste("127.0.0.1", port, y + "?anahtar=" + anahtar, ust, "POST", g)
                    self.assertEqual(durum, 409, y)
                durum, _, _ = iste("127.0.0.1", port, "/api/oturum?anahtar=" + anahtar, ust)
                self.assertEqual(durum, 409)
                cocuklar = [d for d in os.listdir("/proc") if d.isdigit() and self.ebeveyn(d) == p.pid]
                self.assertEqual(cocuklar, [])
            finally:
                p.send_signal(signal.SIGTERM)
                self.assertEqual(p.wait(SURE), 0)
                p.stderr.close()

    def test_kaydet_records_every_frame_and_the_page_exports_that_file(self):
        with tempfile.TemporaryDirectory() as dizin:
            dosya = os.path.join(dizin, "oturum.jsonl")
            p = subprocess.Popen([DENE, "--web", "--kaydet", dosya, "--", EKLENTI], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                m = re.fullmatch(r"eklenti-dene: http://127\.0\.0\.1:(\d+)/\?anahtar=([A-Za-z0-9_-]+)\n",
                                 p.stderr.readline())
                port, anahtar = int(m.group(1)), m.group(2)
                ust = {"Host": "127.0.0.1:%d" % port}
                durum, _, govde = iste("127.0.0.1", port, "/api/oturum?anahtar=" + anahtar, ust)
                self.assertEqual(durum, 200)
                with open(dosya, "rb") as f:
                    self.assertEqual(govde, f.read())
                self.assertIn(b'"olay":"elsikis"', govde)
                self.assertIn(b"zelmun/merhaba", govde)
            finally:
                p.send_signal(signal.SIGTERM)
                self.assertEqual(p.wait(SURE), 0)
                p.stderr.close()

    def test_a_recording_is_shown_without_a_command_only(self):
        p = subprocess.run([DENE, "--web", "--oynat", "/dev/null", "--", EKLENTI], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=SURE)
        self.assertEqual(p.returncode, 2)
        self.assertIn("starts no plugin", p.stderr)

    @staticmethod
    def ebeveyn(pid):
        try:
            with open("/proc/%s/stat" % pid) as f:
                return int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            return None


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
