// Canvas helpers and the level meters: input, output, boost/cut gain, clip reduction and the
// detector level against the threshold, with peak hold and a clip light.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.colors = {
  bg: '#0c0e11', panel: '#13161b', grid: '#20252d', gridStrong: '#2b313b', text: '#8b94a3',
  textBright: '#d5dbe4', input: '#5d6675', inputFill: 'rgba(120,130,146,0.30)',
  accent: '#2fd4c0', accentFill: 'rgba(47,212,192,0.30)', cut: '#ff7a3d', cutFill: 'rgba(255,122,61,0.35)',
  clip: '#ff3b4e', tonal: '#6b7fa8', threshold: '#e7c15a'
};

// A canvas kept at device resolution; draw in CSS pixels.
QZ.surface = function (canvas) {
  var ctx = canvas.getContext('2d');
  var s = { canvas: canvas, ctx: ctx, w: 0, h: 0, dpr: 1 };
  s.fit = function () {
    var dpr = window.devicePixelRatio || 1;
    var w = canvas.clientWidth, h = canvas.clientHeight;
    if (w !== s.w || h !== s.h || dpr !== s.dpr) {
      s.w = w; s.h = h; s.dpr = dpr;
      canvas.width = Math.max(1, Math.round(w * dpr));
      canvas.height = Math.max(1, Math.round(h * dpr));
    }
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    return w > 0 && h > 0;
  };
  return s;
};

// Falls like a meter: rises at once, holds its peak, then sinks.
QZ.Ballistic = function (floor, fallPerSec, holdSec) {
  this.floor = floor; this.fall = fallPerSec; this.holdSec = holdSec;
  this.value = floor; this.peak = floor; this.peakAge = 0;
};
QZ.Ballistic.prototype.update = function (x, dt) {
  if (!(x > this.floor)) x = this.floor;
  this.value = Math.max(x, this.value - this.fall * dt);
  if (x >= this.peak) { this.peak = x; this.peakAge = 0; }
  else {
    this.peakAge += dt;
    if (this.peakAge > this.holdSec) this.peak = Math.max(this.value, this.peak - this.fall * dt);
  }
};

QZ.meters = (function () {
  var C = QZ.colors;
  var FLOOR = -60;
  var TICKS = [0, -6, -12, -24, -48];
  var surface;
  var inL = new QZ.Ballistic(FLOOR, 26, 1.5), inR = new QZ.Ballistic(FLOOR, 26, 1.5);
  var outL = new QZ.Ballistic(FLOOR, 26, 1.5), outR = new QZ.Ballistic(FLOOR, 26, 1.5);
  var det = new QZ.Ballistic(-80, 40, 0.8);
  var boost = new QZ.Ballistic(0, 30, 1.2), cut = new QZ.Ballistic(0, 30, 1.2);
  var clip = new QZ.Ballistic(0, 30, 1.2);
  var clipLit = false, overIn = false, overOut = false;
  var readouts = {};

  function init(canvas) {
    surface = QZ.surface(canvas);
    ['in', 'out', 'gain', 'clip'].forEach(function (k) { readouts[k] = document.getElementById('ro-' + k); });
    canvas.addEventListener('click', function () { clipLit = overIn = overOut = false; draw(); });
    canvas.title = 'Input, output, gain (boost and cut), clip reduction and detector level. Click to clear the clip lights.';
  }

  function dbText(x, floor) {
    if (!(x > floor + 0.05)) return '\u2212\u221e';
    return (x >= 0 ? (x > 0.05 ? '+' : '') : '\u2212') + Math.abs(x).toFixed(1);
  }

  function update(m, dt) {
    inL.update(m.in[0], dt); inR.update(m.in[1], dt);
    outL.update(m.out[0], dt); outR.update(m.out[1], dt);
    det.update(m.det, dt);
    boost.update(Math.max(0, m.boost), dt);
    cut.update(Math.max(0, -m.cut), dt);
    clip.update(Math.max(0, m.clip), dt);
    if (m.flags & 8) clipLit = true;
    if (Math.max(m.in[0], m.in[1]) > 0) overIn = true;
    if (Math.max(m.out[0], m.out[1]) > 0) overOut = true;
    readouts.in.textContent = dbText(Math.max(inL.peak, inR.peak), FLOOR);
    readouts.out.textContent = dbText(Math.max(outL.peak, outR.peak), FLOOR);
    var g = boost.peak >= cut.peak ? boost.peak : -cut.peak;
    readouts.gain.textContent = Math.abs(g) < 0.05 ? '0.0' : dbText(g, -999);
    readouts.clip.textContent = clip.peak < 0.05 ? '0.0' : '\u2212' + clip.peak.toFixed(1);
    readouts.gain.className = g > 0.05 ? 'boost' : (g < -0.05 ? 'cut' : '');
  }

  function yOf(db, top, h) {
    var t = (Math.max(FLOOR, Math.min(0, db)) - FLOOR) / -FLOOR;
    return top + h * (1 - t);
  }

  function levelPair(ctx, x, top, h, bw, a, b, over, label) {
    [a, b].forEach(function (m, i) {
      var bx = x + i * (bw + 2);
      ctx.fillStyle = C.grid;
      ctx.fillRect(bx, top, bw, h);
      var y = yOf(m.value, top, h);
      var g = ctx.createLinearGradient(0, top + h, 0, top);
      g.addColorStop(0, '#1f8f83'); g.addColorStop(0.75, C.accent); g.addColorStop(0.9, '#e7d35a'); g.addColorStop(1, C.clip);
      ctx.fillStyle = g;
      ctx.fillRect(bx, y, bw, top + h - y);
      var py = yOf(m.peak, top, h);
      if (m.peak > FLOOR) { ctx.fillStyle = C.textBright; ctx.fillRect(bx, py - 1, bw, 2); }
    });
    ctx.fillStyle = over ? C.clip : C.gridStrong;
    ctx.fillRect(x, top - 7, bw * 2 + 2, 4);
    caption(ctx, label, x + bw + 1, top + h + 13);
  }

  function caption(ctx, text, cx, y) {
    ctx.fillStyle = C.text;
    ctx.font = '600 9.5px ' + QZ.font;
    ctx.textAlign = 'center';
    ctx.fillText(text, cx, y);
  }

  function draw() {
    if (!surface || !surface.fit()) return;
    var ctx = surface.ctx, w = surface.w, h = surface.h;
    var top = 12, bottom = h - 20, mh = bottom - top;
    var bw = Math.max(6, Math.min(9, Math.floor((w - 60) / 13)));
    var scaleX = 4, x = scaleX + 22;
    var gap = Math.max(8, Math.floor((w - x - (bw * 2 + 2) * 2 - bw * 3 - 6) / 4));

    // dB scale
    ctx.font = '9px ' + QZ.font;
    ctx.textAlign = 'right';
    TICKS.concat([FLOOR]).forEach(function (db) {
      var y = yOf(db, top, mh);
      ctx.fillStyle = C.text;
      ctx.fillText(db === FLOOR ? '\u2212\u221e' : (db === 0 ? '0' : '\u2212' + (-db)), x - 5, y + 3);
      ctx.fillStyle = C.gridStrong;
      ctx.fillRect(x - 3, Math.round(y), 2, 1);
    });

    levelPair(ctx, x, top, mh, bw, inL, inR, overIn, 'IN');
    x += bw * 2 + 2 + gap;
    levelPair(ctx, x, top, mh, bw, outL, outR, overOut, 'OUT');
    x += bw * 2 + 2 + gap;

    // Gain: boost rises from the middle line, cut falls from it (square-root scale to 24 dB).
    var mid = top + mh / 2, half = mh / 2;
    function gy(db) { return Math.sqrt(Math.min(24, db) / 24) * half; }
    ctx.fillStyle = C.grid;
    ctx.fillRect(x, top, bw + 2, mh);
    ctx.fillStyle = C.accent;
    var bh = gy(boost.value);
    ctx.fillRect(x, mid - bh, bw + 2, bh);
    ctx.fillStyle = C.cut;
    var ch = gy(cut.value);
    ctx.fillRect(x, mid, bw + 2, ch);
    ctx.fillStyle = C.textBright;
    if (boost.peak > 0.05) ctx.fillRect(x, mid - gy(boost.peak) - 1, bw + 2, 2);
    if (cut.peak > 0.05) ctx.fillRect(x, mid + gy(cut.peak) - 1, bw + 2, 2);
    ctx.fillStyle = C.gridStrong;
    ctx.fillRect(x - 2, Math.round(mid), bw + 6, 1);
    ctx.font = '8.5px ' + QZ.font;
    ctx.textAlign = 'left';
    [6, 12, 24].forEach(function (db) {
      ctx.fillStyle = C.gridStrong;
      ctx.fillRect(x + bw + 3, Math.round(mid - gy(db)), 2, 1);
      ctx.fillRect(x + bw + 3, Math.round(mid + gy(db)), 2, 1);
    });
    ctx.fillStyle = C.text;
    ctx.fillText('+', x + bw + 6, top + 8);
    ctx.fillText('\u2212', x + bw + 6, bottom - 2);
    caption(ctx, 'GAIN', x + (bw + 2) / 2, bottom + 13);
    x += bw + 2 + gap;

    // Clip reduction falls from the top.
    ctx.fillStyle = C.grid;
    ctx.fillRect(x, top, bw, mh);
    var crh = Math.sqrt(Math.min(24, clip.value) / 24) * mh;
    ctx.fillStyle = C.cut;
    ctx.fillRect(x, top, bw, crh);
    if (clip.peak > 0.05) { ctx.fillStyle = C.textBright; ctx.fillRect(x, top + Math.sqrt(Math.min(24, clip.peak) / 24) * mh - 1, bw, 2); }
    ctx.fillStyle = clipLit ? C.clip : C.gridStrong;
    ctx.fillRect(x, top - 7, bw, 4);
    caption(ctx, 'CLIP', x + bw / 2, bottom + 13);
    x += bw + gap;

    // Detector level against the threshold.
    var thrDb = QZ.params.toPlain(QZ.params.get(104), QZ.params.get(104).value);
    function dy(db) { return top + mh * (1 - (Math.max(-80, Math.min(0, db)) + 80) / 80); }
    ctx.fillStyle = C.grid;
    ctx.fillRect(x, top, bw, mh);
    var above = det.value >= thrDb && det.value > -80;
    ctx.fillStyle = above ? C.threshold : '#6f6a4c';
    var yd = dy(det.value);
    ctx.fillRect(x, yd, bw, bottom - yd);
    ctx.fillStyle = C.threshold;
    var yt = Math.round(dy(thrDb));
    ctx.fillRect(x - 3, yt - 1, bw + 6, 2);
    caption(ctx, 'DET', x + bw / 2, bottom + 13);
  }

  return { init: init, update: update, draw: draw, dbText: dbText };
})();
