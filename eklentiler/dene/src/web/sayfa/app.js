// The inspector's page: the whole state once, then the live updates (Server-Sent Events).
'use strict';

const adresParametreleri = new URLSearchParams(location.search);
const anahtar = adresParametreleri.get('anahtar') || '';
// "kayit=1": the page shows the recording opened on it, not the running plugin.
const kayitGorunumu = adresParametreleri.get('kayit') === '1';
const $ = (s, k) => (k || document).querySelector(s);

function el(etiket, ozellik, ...icerik) {
  const e = document.createElement(etiket);
  for (const [k, v] of Object.entries(ozellik || {})) {
    if (k === 'class') e.className = v; else if (k.startsWith('data-')) e.setAttribute(k, v); else e[k] = v;
  }
  for (const c of icerik) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function yol(p, ek) { return p + '?anahtar=' + encodeURIComponent(anahtar) + (ek || ''); }

async function gonder(p, govde) {
  const r = await fetch(yol(p), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(govde) });
  let j = {};
  try { j = await r.json(); } catch (e) { /* an empty or non-JSON body */ }
  if (!r.ok) throw new Error(j.hata || ('HTTP ' + r.status));
  return j;
}

// --- Showing bytes and JSON exactly as they came ------------------------------

function baytlar(b64) {
  const s = atob(b64);
  const b = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);
  return b;
}

// Every byte shown: printable ASCII as it is, CR and LF as \r and \n (LF also ends a
// line), anything else as \xNN.
function hamMetin(b) {
  let s = '';
  for (const c of b) {
    if (c === 0x0a) s += '\\n\n';
    else if (c === 0x0d) s += '\\r';
    else if (c === 0x5c) s += '\\\\';
    else if (c >= 0x20 && c < 0x7f) s += String.fromCharCode(c);
    else s += '\\x' + c.toString(16).padStart(2, '0');
  }
  return s;
}

function govdesi(b) {
  for (let i = 0; i + 3 < b.length; i++) {
    if (b[i] === 13 && b[i + 1] === 10 && b[i + 2] === 13 && b[i + 3] === 10) return b.subarray(i + 4);
  }
  return new Uint8Array(0);
}

// Indents JSON text without parsing it, so numbers and member order stay as written.
function girintile(m) {
  let s = '', d = 0, dizgi = false, kacis = false;
  const satir = () => '\n' + '  '.repeat(d);
  for (let i = 0; i < m.length; i++) {
    const c = m[i];
    if (dizgi) {
      s += c;
      if (kacis) kacis = false; else if (c === '\\') kacis = true; else if (c === '"') dizgi = false;
      continue;
    }
    if (c === ' ' || c === '\t' || c === '\n' || c === '\r') continue;
    if (c === '"') { dizgi = true; s += c; continue; }
    if (c === '{' || c === '[') {
      const kapanis = c === '{' ? '}' : ']';
      let j = i + 1;
      while (j < m.length && ' \t\r\n'.includes(m[j])) j++;
      if (m[j] === kapanis) { s += c + kapanis; i = j; continue; }
      d++; s += c + satir(); continue;
    }
    if (c === '}' || c === ']') { d--; s += satir() + c; continue; }
    if (c === ',') { s += c + satir(); continue; }
    if (c === ':') { s += ': '; continue; }
    s += c;
  }
  return s;
}

const cozucu = new TextDecoder();
// A recording has no wall clock: its times are shown from its start.
function saat(ms) {
  if (durum && durum.kayit !== undefined) return '+' + (ms / 1000).toFixed(3) + ' s';
  const t = new Date(ms); return t.toLocaleTimeString() + '.' + String(t.getMilliseconds()).padStart(3, '0'); }
function boyut(b) { return b < 1024 ? b + ' B' : b < 1048576 ? (b / 1024).toFixed(1) + ' KiB' : (b / 1048576).toFixed(1) + ' MiB'; }

// The page's words for the server's.
const turAdi = { istek: 'request', yanit: 'reply', bildirim: 'notification', hata: 'error reply', bozuk: 'bad frame' };
const durumAdi = { tamam: 'answered', hata: 'error', bekliyor: 'waiting', zamanAsimi: 'timed out',
  gonderilemedi: 'not sent', bitmedi: 'the plugin ended first', tekrar: 'repeated' };

// --- State -------------------------------------------------------------------

let durum = null;          // the last whole picture, updated by the events
let cerceveler = [];       // frames in the window, oldest first
let pencere = 2000;
const yanitlar = new Map(); // request frame no -> reply frame no
const sabitler = new Set(); // pinned call numbers
let kaynak = null;
let alindi = 0;             // when the approvals' "kalan" was read, for the countdown

function baglantiGoster() {
  const b = durum.baglanti || {};
  $('#komut').textContent = (b.komut || []).join(' ');
  $('#pid').textContent = b.pid ?? '';
  $('#eklenti').textContent = b.eklenti ?? '';
  $('#protokol').textContent = b.protokol ?? '';
  $('#baglanti-hata').textContent = b.hata || '';
  const s = durum.surec || {};
  $('#rss').textContent = s.rss !== undefined ? boyut(s.rss) : '';
  $('#cpu').textContent = s.cpu !== undefined ? s.cpu.toFixed(2) + ' s' : '';
  $('#thread').textContent = s.thread ?? '';
  $('#dosya').textContent = s.dosya ?? '';
  $('#ping').textContent = durum.ping !== undefined ? durum.ping.toFixed(2) + ' ms' : '';
}

function uptimeGoster() {
  const b = durum && durum.baglanti;
  if (!b || !b.basladi) return;
  const bitis = durum.rapor ? durum.rapor.an : Date.now();
  $('#uptime').textContent = ((bitis - b.basladi) / 1000).toFixed(0) + ' s';
}

// --- Frames --------------------------------------------------------------------
// The list draws only the rows in sight: a window of thousands of frames costs the
// page what a screenful does. Frames that arrive are only noted; the drawing follows
// at the next animation frame, however many came meanwhile.

const satirYuksekligi = 18;  // px, as stil.css fixes it
let gorunen = null;          // the frames that pass the filters, null when to be worked out again
let seciliNo = null;
let cizimBekliyor = false;

function uyar(c) {
  const m = $('#filtre-method').value.trim(), y = $('#filtre-yon').value, t = $('#filtre-metin').value;
  if (m && !(c.method || '').includes(m)) return false;
  if (y && c.yon !== y) return false;
  if (t && !cozucu.decode(baytlar(c.ham)).includes(t)) return false;
  return true;
}

function cerceveSatiri(c) {
  const bag = c.istek !== undefined ? '↩ #' + c.istek + (c.sure !== undefined ? ' ' + c.sure.toFixed(2) + ' ms' : '')
    : yanitlar.has(c.no) ? '→ #' + yanitlar.get(c.no) : '';
  const tr = el('tr', { class: c.yon + (c.no === seciliNo ? ' secili' : ''), 'data-no': c.no },
    el('td', {}, String(c.no)), el('td', {}, saat(c.an)), el('td', {}, c.yon === 'giden' ? '→' : '←'),
    el('td', {}, String(c.bayt)), el('td', {}, turAdi[c.tur] || c.tur || ''), el('td', {}, c.method || ''), el('td', {}, c.id || ''),
    el('td', { class: 'bag' }, bag));
  tr.addEventListener('click', () => cerceveDetay(c.no));
  return tr;
}

function cizimIste() {
  if (cizimBekliyor) return;
  cizimBekliyor = true;
  requestAnimationFrame(ciz);
}

let listeDegisti = true;  // the rows in sight are drawn again only when the list or its scrolling changed

function cerceveleriCiz() { gorunen = null; listeDegisti = true; cizimIste(); }

function ciz() {
  cizimBekliyor = false;
  stderrBosalt();
  if (gecikmeDegisti) { gecikmeDegisti = false; gecikmeCiz(); }
  if (!listeDegisti) return;
  listeDegisti = false;
  if (gorunen === null) gorunen = cerceveler.filter(uyar);
  const kutu = $('.cerceve-kutu');
  const sonda = kutu.dataset.sonda !== '0';
  const tb = $('#cerceveler tbody');
  const sayi = Math.ceil(kutu.clientHeight / satirYuksekligi) + 4;
  const bas = sonda ? Math.max(0, gorunen.length - sayi) : Math.max(0, Math.floor(kutu.scrollTop / satirYuksekligi) - 2);
  const son = Math.min(gorunen.length, bas + sayi);
  const ust = el('tr', { class: 'bosluk' }, el('td', { colSpan: 8 })), alt = el('tr', { class: 'bosluk' }, el('td', { colSpan: 8 }));
  ust.style.height = bas * satirYuksekligi + 'px';
  alt.style.height = (gorunen.length - son) * satirYuksekligi + 'px';
  tb.replaceChildren(ust, ...gorunen.slice(bas, son).map(cerceveSatiri), alt);
  if (sonda) kutu.scrollTop = kutu.scrollHeight;
  dusenGoster();
  if (cerceveler.length) document.body.dataset.sonCerceve = cerceveler[cerceveler.length - 1].no;
}

function dusenGoster() {
  const d = durum.dusenCerceve || 0;
  $('#dusen').textContent = cerceveler.length + ' frames' +
    (d ? '; ' + d + ' older ones dropped (the window keeps ' + pencere + ')' : '');
}

function cerceveEkle(c) {
  cerceveler.push(c);
  if (c.istek !== undefined) yanitlar.set(c.istek, c.no);
  if (gorunen !== null && uyar(c)) gorunen.push(c);
  if (cerceveler.length > pencere + 256) {
    // Dropped in a batch: one pass over the list, not one per frame.
    const fazla = cerceveler.length - pencere;
    for (const eski of cerceveler.splice(0, fazla)) yanitlar.delete(eski.no);
    durum.dusenCerceve = (durum.dusenCerceve || 0) + fazla;
    gorunen = null;
  }
  listeDegisti = true;
  cizimIste();
}

function cerceveDetay(no) {
  const c = cerceveler.find(x => x.no === no);
  if (!c) return;
  seciliNo = no;
  for (const tr of document.querySelectorAll('tr.secili')) tr.classList.remove('secili');
  const tr = $('#cerceveler tr[data-no="' + no + '"]');
  if (tr) tr.classList.add('secili');
  const b = baytlar(c.ham);
  $('#detay-baslik').textContent = '#' + c.no + ' ' + (c.yon === 'giden' ? 'host → plugin' : 'plugin → host') + ', ' +
    c.bayt + ' bytes' + (c.kesik ? ' (shown cut)' : '');
  $('#detay-json').textContent = girintile(cozucu.decode(govdesi(b)));
  $('#detay-ham').textContent = hamMetin(b);
  $('#cerceve-detay').hidden = false;
}

// --- Calls ---------------------------------------------------------------------

function cagriGoster(c) {
  const liste = $('#cagrilar');
  let li = liste.querySelector('li[data-no="' + c.no + '"]');
  const yeni = el('li', { class: 'cagri' + (sabitler.has(c.no) ? ' sabit' : ''), 'data-no': c.no, 'data-durum': c.durum },
    el('b', {}, c.method), ' ', el('span', { class: 'durum' }, durumAdi[c.durum] || c.durum),
    c.sure !== undefined ? el('span', { class: 'sure' }, ' in ' + c.sure.toFixed(2) + ' ms') : null,
    c.id ? el('span', { class: 'soluk' }, ' id ' + c.id) : null,
    c.tekrar ? el('span', { class: 'soluk' }, ' ×' + c.tekrar) : null, ' ',
    el('button', { class: 'tekrar', type: 'button', onclick: () => cagir(c.method, c.params, c.sureSiniri || 30, c.tekrar || 1) }, 're-send'),
    el('button', { class: 'sabitle', type: 'button', onclick: () => sabitle(c.no) }, sabitler.has(c.no) ? 'unpin' : 'pin'),
    c.params ? el('pre', { class: 'params' }, c.params) : null,
    c.yanit !== undefined ? el('pre', { class: 'yanit' }, c.durum === 'tamam' ? girintile(c.yanit) : c.yanit) : null);
  if (li) li.replaceWith(yeni); else liste.prepend(yeni);
}

function sabitle(no) {
  if (sabitler.has(no)) sabitler.delete(no); else sabitler.add(no);
  const c = (durum.cagrilar || []).find(x => x.no === no);
  if (c) cagriGoster(c);
  const liste = $('#cagrilar');
  for (const s of [...liste.querySelectorAll('li.sabit')].reverse()) liste.prepend(s);
}

async function cagir(method, params, sure, tekrar) {
  $('#cagri-hata').textContent = '';
  const govde = { method, params, sure };
  if (tekrar > 1) govde.tekrar = tekrar;
  try { await gonder('/api/cagir', govde); } catch (e) { $('#cagri-hata').textContent = e.message; }
}

// --- Approvals, chunks, log, the end ---------------------------------------------

function onayGoster(o) {
  const li = el('li', { class: 'onay', 'data-id': o.id },
    el('b', {}, o.tur || '(no kind)'), ' ', el('span', { class: 'kalan', 'data-kalan': o.kalan }, ''), ' ',
    el('button', { class: 'evet', type: 'button', onclick: () => onayla(o.id, 'evet') }, 'yes'),
    el('button', { class: 'hayir', type: 'button', onclick: () => onayla(o.id, 'hayir') }, 'no'),
    el('button', { class: 'hata-ver', type: 'button', onclick: () => onayla(o.id, 'hata') }, 'error'),
    el('pre', { class: 'ayrinti' }, o.ayrinti ? girintile(o.ayrinti) : '(no details)'));
  const eski = $('#onaylar li[data-id="' + CSS.escape(o.id) + '"]');
  if (eski) eski.replaceWith(li); else $('#onaylar').append(li);
  geriSay();
}

async function onayla(id, cevap) {
  const govde = { id, cevap };
  if (cevap === 'hata') { govde.kod = -32000; govde.mesaj = 'refused from the inspector'; }
  try { await gonder('/api/onay', govde); } catch (e) { $('#cagri-hata').textContent = e.message; }
}

function onayBitti(e) {
  const li = $('#onaylar li[data-id="' + CSS.escape(e.id) + '"]');
  if (li) li.remove();
  $('#onay-gecmisi').prepend(el('li', {}, 'id ' + e.id + ': ' + e.cevap + (e.hata ? ' (' + e.hata + ')' : '')));
}

function geriSay() {
  const gecen = (Date.now() - alindi) / 1000;
  for (const s of document.querySelectorAll('#onaylar .kalan')) {
    s.textContent = Math.max(0, Number(s.dataset.kalan) - gecen).toFixed(0) + ' s left';
  }
}

function akisGoster(a) {
  const li = el('li', { class: 'akis' + (a.bitti ? ' bitti' : ''), 'data-id': a.id },
    el('b', {}, a.id), ' ', el('progress', { max: a.toplam || 1, value: a.gelen }), ' ',
    el('span', { class: 'ilerleme' }, a.gelen + '/' + a.toplam), a.bitti ? ' complete' : '',
    a.metin !== undefined ? el('pre', { class: 'metin' }, a.metin + (a.kesik ? '\n(cut)' : '')) : null,
    a.sorunlar && a.sorunlar.length ? el('ul', { class: 'sorunlar hata' }, ...a.sorunlar.map(s => el('li', {}, s))) : null);
  const eski = $('#akislar li[data-id="' + CSS.escape(a.id) + '"]');
  if (eski) eski.replaceWith(li); else $('#akislar').append(li);
}

let stderrBekleyen = [];  // lines come in bursts: drawn together at the next animation frame

function stderrEkle(satir) {
  stderrBekleyen.push(satir);
  if (stderrBekleyen.length > 2000) stderrBekleyen = stderrBekleyen.slice(-2000);
  cizimIste();
}

function stderrBosalt() {
  if (!stderrBekleyen.length) return;
  const g = $('#gunluk');
  const sonda = g.scrollTop + g.clientHeight >= g.scrollHeight - 4;
  g.append(stderrBekleyen.join('\n') + '\n');
  stderrBekleyen = [];
  // Kept to about the last 2000 lines: whole text nodes dropped from the front.
  let satir = 0;
  for (let n = g.lastChild; n; n = n.previousSibling) {
    satir += (n.textContent.match(/\n/g) || []).length;
    if (satir > 2000) { while (g.firstChild !== n) g.firstChild.remove(); n.remove(); break; }
  }
  if (sonda) g.scrollTop = g.scrollHeight;
}

function stderrBaytGoster() {
  $('#stderr-bayt').textContent = '(' + boyut(durum.stderrBayt || 0) + ' of stderr seen; the log budget is ' +
    boyut(durum.stderrButcesi) + ', which stray prints count against too)';
}

function raporGoster(r) {
  $('#rapor-bolumu').hidden = !r;
  if (!r) return;
  $('#rapor-ozet').textContent = r.sinyal ? 'Killed by signal ' + r.sinyal + (r.sinyalAdi ? ' (' + r.sinyalAdi + ')' : '')
    : 'Exited with status ' + r.kod;
  $('#rapor-cagrilar').replaceChildren(...(r.surenCagrilar.length ? r.surenCagrilar.map(c =>
    el('li', {}, c.method + ' (id ' + c.id + '), in flight for ' + (c.yas / 1000).toFixed(1) + ' s')) : [el('li', {}, 'none')]));
  $('#rapor-cerceveler').textContent = r.sonCerceveler.map(c =>
    (c.yon === 'giden' ? '→ ' : '← ') + saat(c.an) + ' ' + c.bayt + ' B\n' + hamMetin(baytlar(c.ham))).join('\n');
  $('#rapor-stderr').textContent = r.stderrKuyrugu.join('\n');
}

// --- Latency ---------------------------------------------------------------------

let gecikme = { yontemler: [], ornek: 0 };
let noktalar = [];         // the plot's points: {an, ms, ping}
let gecikmeDegisti = false;
const noktaSiniri = 600;

function gecikmeAl(g, yeni) {
  gecikme = g;
  for (const n of yeni) noktalar.push(n);
  if (noktalar.length > noktaSiniri) noktalar = noktalar.slice(-noktaSiniri);
  gecikmeDegisti = true;
  cizimIste();
}

function gecikmeCiz() {
  const ms = v => v.toFixed(2) + ' ms';
  $('#gecikme-ornek').textContent = gecikme.ornek ? '(p50 and p99 of each method\'s last ' + gecikme.ornek + ' replies)' : '';
  $('#gecikmeler tbody').replaceChildren(...gecikme.yontemler.map(y => el('tr', { 'data-method': y.method },
    el('td', {}, y.method), el('td', {}, String(y.sayi)), el('td', {}, ms(y.p50)), el('td', {}, ms(y.p99)),
    el('td', {}, ms(y.enYavas) + ' #' + y.enYavasCerceve))));
  noktalariCiz();
}

// Call and ping times against the time they came, on a logarithmic scale so that a
// slow call stands out without flattening the others; drawn here, with nothing but
// the canvas, at the size the page gives it.
function noktalariCiz() {
  const c = $('#gecikme-cizim');
  if (c.clientWidth && c.width !== c.clientWidth) c.width = c.clientWidth;
  const g = c.getContext('2d');
  const en = c.width, boy = c.height, sol = 60, alt = 18, ustBosluk = 16;
  g.clearRect(0, 0, en, boy);
  g.font = '11px monospace';
  g.fillStyle = '#666';
  g.strokeStyle = '#ddd';
  if (!noktalar.length) { g.fillText('no replies yet', sol + 8, boy / 2); return; }
  const t0 = noktalar[0].an, t1 = Math.max(noktalar[noktalar.length - 1].an, t0 + 1);
  let enAz = Infinity, enCok = 0;
  for (const n of noktalar) { enAz = Math.min(enAz, n.ms); enCok = Math.max(enCok, n.ms); }
  const alt10 = Math.floor(Math.log10(Math.max(enAz, 0.001))), ust10 = Math.max(Math.ceil(Math.log10(Math.max(enCok, 0.001))), alt10 + 1);
  const x = t => sol + (t - t0) / (t1 - t0) * (en - sol - 8);
  const y = v => boy - alt - (Math.log10(Math.max(v, 0.001)) - alt10) / (ust10 - alt10) * (boy - alt - ustBosluk);
  for (let k = alt10; k <= ust10; k++) {
    const v = Math.pow(10, k);
    g.beginPath(); g.moveTo(sol, y(v)); g.lineTo(en - 8, y(v)); g.stroke();
    g.fillText((v < 1 ? v.toFixed(-k) : String(v)) + ' ms', 2, y(v) + 4);
  }
  g.fillText('last ' + ((t1 - t0) / 1000).toFixed(1) + ' s', sol, boy - 4);
  for (const n of noktalar) {
    g.fillStyle = n.ping ? '#d80' : '#26a';
    g.fillRect(x(n.an) - 2, y(n.ms) - 2, 4, 4);
  }
  g.fillStyle = '#26a'; g.fillText('■ calls', en - 130, 11);
  g.fillStyle = '#d80'; g.fillText('■ pings', en - 70, 11);
}

// --- Sessions ------------------------------------------------------------------

async function dosyaGonder(p, dosya) {
  const r = await fetch(yol(p, '&ad=' + encodeURIComponent(dosya.name)), { method: 'POST', body: dosya,
    headers: { 'Content-Type': 'application/octet-stream' } });
  let j = {};
  try { j = await r.json(); } catch (e) { /* not JSON */ }
  if (!r.ok) throw new Error(j.hata || ('HTTP ' + r.status));
  return j;
}

// A JSON value laid out like girintile, with the members at `yollar` (JSON
// pointers) marked.
function isaretliJson(v, yollar, yol, d) {
  const s = el('span', yollar.has(yol) ? { class: 'farkli' } : {});
  const ic = '  '.repeat(d + 1), dis = '  '.repeat(d);
  const parca = (k, x, ad, son) => {
    s.append(ic);
    if (ad !== null) s.append(JSON.stringify(ad) + ': ');
    s.append(isaretliJson(x, yollar, yol + '/' + String(k).replace(/~/g, '~0').replace(/\//g, '~1'), d + 1), son ? '\n' : ',\n');
  };
  if (Array.isArray(v)) {
    if (!v.length) { s.append('[]'); return s; }
    s.append('[\n'); v.forEach((x, i) => parca(i, x, null, i === v.length - 1)); s.append(dis + ']');
  } else if (v !== null && typeof v === 'object') {
    const k = Object.keys(v);
    if (!k.length) { s.append('{}'); return s; }
    s.append('{\n'); k.forEach((a, i) => parca(a, v[a], a, i === k.length - 1)); s.append(dis + '}');
  } else {
    s.append(JSON.stringify(v));
  }
  return s;
}

function farkDegeri(metin, yollar) {
  let v;
  try { v = JSON.parse(metin); } catch (e) { return el('pre', {}, metin); }
  return el('pre', {}, isaretliJson(v, new Set(yollar), '', 0));
}

function oynatmaGoster(o) {
  const k = $('#oynatma');
  if (!o) { k.replaceChildren(); return; }
  if (!o.bitti) { k.replaceChildren(el('p', { class: 'soluk' }, 'Replaying ' + o.dosya + '…')); return; }
  const baslik = o.hata ? el('p', { class: 'hata' }, o.hata)
    : el('p', { class: 'oynatma-ozet' }, o.farklar.length ? o.farklar.length + (o.farklar.length === 1 ? ' difference' : ' differences') +
      ' from ' + o.dosya : 'The replay of ' + o.dosya + ' matches the recording');
  k.replaceChildren(baslik, el('ol', { class: 'farklar' }, ...o.farklar.map(f => el('li', { class: 'fark' },
    el('b', {}, f.konu),
    f.yollar.length ? el('div', { class: 'yollar' }, 'differs at: ' + f.yollar.map(y => y || '(the whole value)').join(' ')) : null,
    el('div', { class: 'ikili' },
      el('div', { class: 'kayitli' }, el('div', { class: 'soluk' }, 'recorded'), farkDegeri(f.kayitli, f.yollar)),
      el('div', { class: 'yeni' }, el('div', { class: 'soluk' }, 'new'), farkDegeri(f.yeni, f.yollar)))))));
}

// --- Loading and following ---------------------------------------------------------

function isle(e) {
  switch (e.tur) {
    case 'cerceve': cerceveEkle(e.cerceve); break;
    case 'stderr': durum.stderrBayt = e.bayt; stderrEkle(e.satir); stderrBaytGoster(); break;
    case 'cagri': {
      const i = durum.cagrilar.findIndex(c => c.no === e.cagri.no);
      if (i >= 0) durum.cagrilar[i] = e.cagri; else durum.cagrilar.push(e.cagri);
      cagriGoster(e.cagri);
      break;
    }
    case 'ping': durum.ping = e.ms; baglantiGoster(); break;
    case 'surec': durum.surec = e.surec; baglantiGoster(); break;
    case 'baglanti': durum.baglanti = e.baglanti; baglantiGoster(); break;
    case 'onay': alindi = Date.now(); onayGoster(e.onay); break;
    case 'onayBitti': onayBitti(e); break;
    case 'onayKipi': $('#onay-kipi').value = e.kip; break;
    case 'akis': akisGoster(e.akis); break;
    case 'ayar': $('#ayar-durum').textContent = 'pushed'; break;
    case 'cikis': durum.rapor = e.rapor; raporGoster(e.rapor); uptimeGoster(); break;
    case 'gecikme': gecikmeAl(e.gecikme, e.noktalar); break;
    case 'oynatma': durum.oynatma = e.oynatma; oynatmaGoster(e.oynatma); break;
    case 'yenile': yukle(); break;
  }
}

async function yukle() {
  if (kaynak) { kaynak.close(); kaynak = null; }
  const r = await fetch(yol(kayitGorunumu ? '/api/kayit' : '/api/durum'));
  durum = await r.json();
  if (!r.ok) { $('#kayit-bilgisi').textContent = durum.hata || ('HTTP ' + r.status); return; }
  const kayitli = durum.kayit !== undefined;
  document.body.classList.toggle('kayit', kayitli);
  $('#kayit-bilgisi').textContent = kayitli ? 'Recorded session ' + durum.kayit + ': nothing runs; the times are from its start.' : '';
  pencere = durum.pencere || pencere;
  cerceveler = durum.cerceveler;
  yanitlar.clear();
  for (const c of cerceveler) if (c.istek !== undefined) yanitlar.set(c.istek, c.no);
  cerceveleriCiz();
  baglantiGoster();
  uptimeGoster();
  $('#cagrilar').replaceChildren();
  for (const c of durum.cagrilar) cagriGoster(c);
  alindi = Date.now();
  $('#onaylar').replaceChildren();
  for (const o of durum.onaylar) onayGoster(o);
  $('#onay-kipi').value = durum.onayKipi;
  $('#akislar').replaceChildren();
  for (const a of durum.akislar) akisGoster(a);
  $('#gunluk').replaceChildren(durum.stderr.map(s => s + '\n').join(''));
  stderrBaytGoster();
  if (durum.ayar !== undefined) $('#ayar').value = durum.ayar;
  raporGoster(durum.rapor);
  noktalar = durum.noktalar || [];
  gecikmeAl(durum.gecikme, []);
  oynatmaGoster(durum.oynatma);
  if (kayitli) { $('#canli').textContent = 'recording'; document.body.dataset.hazir = '1'; return; }
  kaynak = new EventSource(yol('/api/olaylar', '&son=' + durum.son));
  kaynak.onopen = () => { $('#canli').textContent = 'live'; $('#canli').className = ''; };
  const bu = kaynak;
  kaynak.onerror = () => {
    $('#canli').textContent = 'reconnecting'; $('#canli').className = 'kapali';
    // The browser retries by itself unless the server refused; then the page starts over.
    if (bu.readyState === EventSource.CLOSED && kaynak === bu) setTimeout(() => { if (kaynak === bu) yukle(); }, 2000);
  };
  kaynak.onmessage = m => { for (const e of JSON.parse(m.data)) isle(e); };
  kaynak.addEventListener('yenile', () => yukle());
  document.body.dataset.hazir = '1';
}

document.addEventListener('DOMContentLoaded', () => {
  $('#cagri-form').addEventListener('submit', ev => {
    ev.preventDefault();
    const params = $('#cagri-params').value;
    if (params.trim()) {
      try { JSON.parse(params); } catch (e) { $('#cagri-hata').textContent = 'params: not valid JSON: ' + e.message; return; }
    }
    cagir($('#cagri-method').value.trim(), params, Number($('#cagri-sure').value) || 30,
      Math.max(1, Math.floor(Number($('#cagri-tekrar').value) || 1)));
  });
  $('#oturum-indir').href = yol('/api/oturum');
  $('#canli-sayfa').href = yol('/');
  $('#kayit-ac').addEventListener('change', async () => {
    const f = $('#kayit-ac').files[0];
    if (!f) return;
    try { await dosyaGonder('/api/kayit', f); location.href = yol('/', '&kayit=1'); }
    catch (e) { $('#oturum-hata').textContent = e.message; }
  });
  $('#oynat-dosya').addEventListener('change', async () => {
    const f = $('#oynat-dosya').files[0];
    if (!f) return;
    $('#oturum-hata').textContent = '';
    try { await dosyaGonder('/api/oynat', f); } catch (e) { $('#oturum-hata').textContent = e.message; }
    $('#oynat-dosya').value = '';
  });
  $('.cerceve-kutu').addEventListener('scroll', () => {
    const k = $('.cerceve-kutu');
    k.dataset.sonda = k.scrollTop + k.clientHeight >= k.scrollHeight - 4 ? '1' : '0';
    listeDegisti = true;
    cizimIste();
  });
  $('#ayar-gonder').addEventListener('click', async () => {
    const a = $('#ayar').value;
    try { JSON.parse(a); } catch (e) { $('#ayar-durum').textContent = 'not valid JSON: ' + e.message; return; }
    try { await gonder('/api/ayar', { ayar: a }); } catch (e) { $('#ayar-durum').textContent = e.message; }
  });
  $('#onay-kipi').addEventListener('change', () => gonder('/api/onaykipi', { kip: $('#onay-kipi').value }).catch(() => {}));
  $('#yeniden').addEventListener('click', () => gonder('/api/yeniden', {}).catch(e => { $('#rapor-ozet').textContent = e.message; }));
  for (const f of ['#filtre-method', '#filtre-yon', '#filtre-metin']) $(f).addEventListener('input', cerceveleriCiz);
  setInterval(() => { geriSay(); uptimeGoster(); }, 500);
  yukle();
});
