#!/usr/bin/python3
"""eklenti-dene --web in a real browser: headless Chromium driven through chromedriver.

    web_tarayici.py EKLENTI_DENE PLUGIN SCREENSHOT.png

Loads the page with the example plugin and checks, through what the page shows: the
handshake; a call made from the form and its reply; an approval answered by a click
and the call's reply after it; a chunk stream complete with its text; the latency
table and plot; the session exported from the page, which a replay with --kaydet
finds equal to the plugin's run; that file opened on the page, and shown by
--web --oynat FILE; a replay from the page against a recording the plugin differs
from, with the differing member marked; the report once the plugin is killed, and a
restart. Every wait is for something on the page,
with a deadline; nothing sleeps. Saves a screenshot of the page, and prints the
time the test took.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import json
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

DENE, EKLENTI, RESIM = sys.argv[1], sys.argv[2], sys.argv[3]
SURE = 30  # seconds any wait may take at most; never reached when things work


def tarayici(profil):
    s = webdriver.ChromeOptions()
    s.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for b in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", "--window-size=1400,1800", "--user-data-dir=" + profil]:
        s.add_argument(b)
    d = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=s)
    d.set_page_load_timeout(SURE)
    d.set_script_timeout(SURE)
    return d


def main():
    basla = time.monotonic()
    p = subprocess.Popen([DENE, "--web", "--", EKLENTI], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    profil = tempfile.mkdtemp(prefix="eklenti-dene-tarayici-")
    d = None
    try:
        satir = p.stderr.readline()
        m = re.fullmatch(r"eklenti-dene: (http://127\.0\.0\.1:\d+/\?anahtar=[A-Za-z0-9_-]+)\n", satir)
        assert m, "unexpected first line: %r" % satir
        d = tarayici(profil)
        # The protocol list is drawn again as frames come: a row found may be replaced
        # before it is read, and the wait then looks again.
        bekle = WebDriverWait(d, SURE, poll_frequency=0.05, ignored_exceptions=[StaleElementReferenceException])

        def metin(secici):
            return d.find_element(By.CSS_SELECTOR, secici).text

        def var(secici, kosul=lambda e: True):
            """Waits for an element matching `secici` (and `kosul`) and returns it."""
            def bul(_):
                for e in d.find_elements(By.CSS_SELECTOR, secici):
                    if kosul(e):
                        return e
                return False
            return bekle.until(bul, "no %s on the page" % secici)

        def cagir(method, params=""):
            d.find_element(By.ID, "cagri-method").clear()
            d.find_element(By.ID, "cagri-method").send_keys(method)
            d.find_element(By.ID, "cagri-params").clear()
            d.find_element(By.ID, "cagri-params").send_keys(params)
            d.find_element(By.ID, "cagri-gonder").click()

        d.get(m.group(1))
        # The handshake: the panel, and its two frames in the protocol list.
        var("body[data-hazir]")
        bekle.until(lambda _: metin("#eklenti") == "ornek" and metin("#protokol") == "2", "no handshake shown")
        var("#cerceveler tbody tr.giden", lambda e: "zelmun/merhaba" in e.text)
        var("#cerceveler tbody tr.gelen", lambda e: "↩ #1" in e.text)
        var("#canli", lambda e: e.text == "live")

        # Params are checked before anything is sent.
        cagir("merhaba", "{bozuk")
        var("#cagri-hata", lambda e: "not valid JSON" in e.text)

        # A call from the form and its reply.
        cagir("merhaba", '{"ad":"tarayici"}')
        cevap = var("#cagrilar li[data-durum=tamam]", lambda e: e.find_element(By.TAG_NAME, "b").text == "merhaba")
        assert '"veri": "{\\"ad\\":\\"tarayici\\"}"' in cevap.find_element(By.CSS_SELECTOR, "pre.yanit").text, cevap.text
        var("#cerceveler tbody tr.giden", lambda e: " merhaba " in e.text + " ")

        # An approval answered by a click, then the call's reply.
        cagir("onay")
        onay = var("#onaylar li.onay")
        assert onay.find_element(By.TAG_NAME, "b").text == "demo", onay.text
        assert "s left" in onay.find_element(By.CSS_SELECTOR, ".kalan").text
        onay.find_element(By.CSS_SELECTOR, "button.evet").click()
        izin = var("#cagrilar li[data-durum=tamam]", lambda e: e.find_element(By.TAG_NAME, "b").text == "onay")
        assert '"izin": true' in izin.find_element(By.CSS_SELECTOR, "pre.yanit").text, izin.text
        bekle.until(lambda _: not d.find_elements(By.CSS_SELECTOR, "#onaylar li.onay"), "the approval stayed")

        # A chunk stream, complete with its text.
        cagir("parca")
        akis = var("#akislar li.akis.bitti[data-id=p1]")
        assert akis.find_element(By.CSS_SELECTOR, ".ilerleme").text == "3/3"
        assert akis.find_element(By.CSS_SELECTOR, "pre.metin").text == '{"sonuc":"dosya"}'
        var("#gunluk", lambda e: "merhaba islemi cagrildi" in e.text)
        var("#ping", lambda e: e.text.endswith(" ms"))

        # Latency: each method's figures, and the plot drawn with the calls' colour.
        # The table is drawn again with every update: its cells are read within the wait,
        # which looks again when the row is replaced meanwhile.
        def gecikme(_):
            for e in d.find_elements(By.CSS_SELECTOR, "#gecikmeler tbody tr[data-method=merhaba]"):
                return [h.text for h in e.find_elements(By.TAG_NAME, "td")]
            return False
        hucre = bekle.until(gecikme, "no latency row for merhaba")
        assert hucre[1] == "1" and hucre[2].endswith(" ms") and hucre[3].endswith(" ms"), hucre
        assert "p50 and p99" in metin("#gecikme-ornek")
        assert d.execute_script("""
            // Below the legend, which has the calls' colour too.
            const c = document.getElementById('gecikme-cizim'), v = c.getContext('2d').getImageData(0, 20, c.width, c.height - 20).data;
            let n = 0;
            for (let i = 0; i < v.length; i += 4) if (v[i] === 0x22 && v[i + 1] === 0x66 && v[i + 2] === 0xaa) n++;
            return n;""") >= 9, "no call drawn on the latency plot"

        d.save_screenshot(RESIM)

        # The session exported by the page's link; replayed with --kaydet against the
        # plugin, the session compare finds nothing different.
        oturum = d.execute_async_script("""
            const bitti = arguments[arguments.length - 1];
            fetch(document.getElementById('oturum-indir').href).then(r => r.text()).then(bitti, e => bitti('' + e));""")
        disari = os.path.join(profil, "disari.jsonl")
        with open(disari, "w") as f:
            f.write(oturum)
        kaydedilen = os.path.join(profil, "kaydet.jsonl")
        r = subprocess.run([DENE, "--oynat", disari, "--kaydet", kaydedilen, "--", EKLENTI], capture_output=True,
                           text=True, timeout=SURE)
        assert r.returncode == 0, r.stdout + r.stderr
        gidenler = lambda yol: [json.loads(x).get("govde") for x in open(yol) if '"yon":"giden"' in x]
        assert gidenler(kaydedilen) == gidenler(disari) and len(gidenler(disari)) >= 6
        olaylar = {json.loads(x).get("olay") for x in oturum.splitlines()[1:]}
        assert {"basladi", "elsikis", "cerceve", "onay", "stderr"} <= olaylar, olaylar

        # A replay from the page against a recording the plugin differs from: its
        # "merhaba" said something else.
        farkli = os.path.join(profil, "farkli.jsonl")
        with open(farkli, "w") as f:
            for x in oturum.splitlines():
                f.write(x.replace('\\"mesaj\\":\\"merhaba\\"', '\\"mesaj\\":\\"selam\\"') + "\n")
        assert open(farkli).read() != oturum
        d.find_element(By.ID, "oynat-dosya").send_keys(farkli)
        def farki(_):
            for e in d.find_elements(By.CSS_SELECTOR, "#oynatma li.fark"):
                if "merhaba" in e.find_element(By.TAG_NAME, "b").text:
                    return e.text, [x.text for x in e.find_elements(By.CSS_SELECTOR, ".farkli")]
            return False
        fark, isaretli = bekle.until(farki, "no difference shown for merhaba")
        assert "differs at: /mesaj" in fark, fark
        assert isaretli == ['"selam"', '"merhaba"'], isaretli
        assert "1 difference" in metin("#oynatma .oynatma-ozet"), metin("#oynatma")

        # The exported file opened on the page: its frames, offline.
        d.find_element(By.ID, "kayit-ac").send_keys(disari)
        var("body.kayit[data-hazir]")
        assert "disari.jsonl" in metin("#kayit-bilgisi")
        var("#cerceveler tbody tr.giden", lambda e: "zelmun/merhaba" in e.text and "+0." in e.text)
        var("#gecikmeler tbody tr[data-method=merhaba]")
        assert not d.find_element(By.ID, "cagri-bolumu").is_displayed()

        # The same file served by --web --oynat FILE, with no plugin.
        k = subprocess.Popen([DENE, "--web", "--oynat", disari], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        try:
            adres = re.fullmatch(r"eklenti-dene: (http://\S+)\n", k.stderr.readline()).group(1)
            d.get(adres)
            var("body.kayit[data-hazir]")
            var("#cerceveler tbody tr.gelen", lambda e: "↩ #" in e.text)
            var("#akislar li.akis.bitti[data-id=p1]")
        finally:
            k.send_signal(signal.SIGTERM)
            assert k.wait(SURE) == 0
            k.stderr.close()
        d.get(m.group(1))
        var("body[data-hazir]")
        bekle.until(lambda _: metin("#eklenti") == "ornek", "the live page did not come back")

        # Killed: the report, then a restart of the same command.
        pid = int(metin("#pid"))
        os.kill(pid, signal.SIGKILL)
        var("#rapor-bolumu", lambda e: e.is_displayed() and "signal 9" in e.text)
        assert "Content-Length" in metin("#rapor-cerceveler"), metin("#rapor-cerceveler")
        d.find_element(By.ID, "yeniden").click()
        bekle.until(lambda _: not d.find_element(By.ID, "rapor-bolumu").is_displayed(), "the report stayed")
        bekle.until(lambda _: metin("#pid") not in ("", str(pid)) and metin("#eklenti") == "ornek",
                    "no new plugin shaken hands with")
        cagir("merhaba", "{}")
        var("#cagrilar li[data-durum=tamam]", lambda e: e.find_element(By.TAG_NAME, "b").text == "merhaba")
    finally:
        if d is not None:
            d.quit()
        shutil.rmtree(profil, ignore_errors=True)
        p.send_signal(signal.SIGTERM)
        try:
            kod = p.wait(SURE)
        except subprocess.TimeoutExpired:
            p.kill()
            kod = p.wait()
        p.stderr.close()
    assert kod == 0, "SIGTERM ended eklenti-dene with status %d" % kod
    print("browser test passed in %.1f s; screenshot: %s" % (time.monotonic() - basla, RESIM))


if __name__ == "__main__":
    main()
