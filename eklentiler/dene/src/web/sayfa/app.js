// The inspector's page: the whole state once, then the live updates (Server-Sent Events).
'use strict';

const anahtar = new URLSearchParams(location.search).get('anahtar') || '';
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
function saat(ms) { const t = new Date(ms); return t.toLocaleTimeString() + '.' + String(t.getMilliseconds()).padStart(3, '0'); }
function boyut(b) { return b < 1024 ? b + ' B' : b < 1048576 ? (b / 1024).toFixed(1) + ' KiB' : (b / 1048576).toFixed(1) + ' MiB'; }

// The page's words for the server's.
const turAdi = { istek: 'request', yanit: 'reply', bildirim: 'notification', hata: 'error reply', bozuk: 'bad frame' };
const durumAdi = { tamam: 'answered', hata: 'error', bekliyor: 'waiting', zamanAsimi: 'timed out',
  gonderilemedi: 'not sent', bitmedi: 'the plugin ended first' };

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
  const tr = el('tr', { class: c.yon, 'data-no': c.no },
    el('td', {}, String(c.no)), el('td', {}, saat(c.an)), el('td', {}, c.yon === 'giden' ? '→' : '←'),
    el('td', {}, String(c.bayt)), el('td', {}, turAdi[c.tur] || c.tur || ''), el('td', {}, c.method || ''), el('td', {}, c.id || ''),
    el('td', { class: 'bag' }, bag));
  tr.addEventListener('click', () => cerceveDetay(c.no));
  return tr;
}

function cerceveleriCiz() {
  const tb = $('#cerceveler tbody');
  tb.replaceChildren(...cerceveler.filter(uyar).map(cerceveSatiri));
  dusenGoster();
}

function dusenGoster() {
  const d = durum.dusenCerceve || 0;
  $('#dusen').textContent = d ? d + ' older frames dropped (the window keeps ' + pencere + ')' : '';
}

function cerceveEkle(c) {
  cerceveler.push(c);
  const tb = $('#cerceveler tbody');
  if (c.istek !== undefined) {
    yanitlar.set(c.istek, c.no);
    const istek = tb.querySelector('tr[data-no="' + c.istek + '"] td.bag');
    if (istek) istek.textContent = '→ #' + c.no;
  }
  if (uyar(c)) {
    const kutu = $('.cerceve-kutu');
    const sonda = kutu.scrollTop + kutu.clientHeight >= kutu.scrollHeight - 4;
    tb.append(cerceveSatiri(c));
    if (sonda) kutu.scrollTop = kutu.scrollHeight;
  }
  while (cerceveler.length > pencere) {
    const eski = cerceveler.shift();
    durum.dusenCerceve = (durum.dusenCerceve || 0) + 1;
    const tr = tb.querySelector('tr[data-no="' + eski.no + '"]');
    if (tr) tr.remove();
    yanitlar.delete(eski.no);
  }
  dusenGoster();
}

function cerceveDetay(no) {
  const c = cerceveler.find(x => x.no === no);
  if (!c) return;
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
    c.id ? el('span', { class: 'soluk' }, ' id ' + c.id) : null, ' ',
    el('button', { class: 'tekrar', type: 'button', onclick: () => cagir(c.method, c.params, c.sureSiniri || 30) }, 're-send'),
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

async function cagir(method, params, sure) {
  $('#cagri-hata').textContent = '';
  try { await gonder('/api/cagir', { method, params, sure }); } catch (e) { $('#cagri-hata').textContent = e.message; }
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

function stderrEkle(satir) {
  const g = $('#gunluk');
  const sonda = g.scrollTop + g.clientHeight >= g.scrollHeight - 4;
  g.append(satir + '\n');
  while (g.childNodes.length > 2000) g.firstChild.remove();
  if (sonda) g.scrollTop = g.scrollHeight;
}

function stderrBaytGoster() {
  $('#stderr-bayt').textContent = '(' + boyut(durum.stderrBayt || 0) + ' of stderr seen; the log budget is ' +
    boyut(durum.stderrButcesi || 65536) + ', which stray prints count against too)';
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
    case 'yenile': yukle(); break;
  }
}

async function yukle() {
  if (kaynak) { kaynak.close(); kaynak = null; }
  const r = await fetch(yol('/api/durum'));
  durum = await r.json();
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
    cagir($('#cagri-method').value.trim(), params, Number($('#cagri-sure').value) || 30);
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
