// The displays: waveform history (input, output and gain per 1 ms slice), the transient scope
// of the last complete hit, the per-band boost/cut meters and the spectral band levels.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.font = '"Inter", "Segoe UI", system-ui, -apple-system, "Helvetica Neue", Arial, sans-serif';

QZ.history = (function () {
  var C = QZ.colors;
  var CAP = 8192, SECONDS = 3;
  var si = new Float32Array(CAP), so = new Float32Array(CAP);
  var sgx = new Float32Array(CAP), sgn = new Float32Array(CAP), sf = new Uint8Array(CAP);
  var head = 0, count = 0, sliceSec = 0.001;
  var surface;

  function init(canvas) { surface = QZ.surface(canvas); }

  function num(a, i, dflt) {
    var x = a && a[i];
    return typeof x === 'number' && isFinite(x) ? x : dflt;
  }

  function push(m) {
    var n = Array.isArray(m.si) ? m.si.length : 0;
    if (typeof m.sliceSec === 'number' && m.sliceSec > 0) sliceSec = m.sliceSec;
    for (var i = 0; i < n; i++) {
      si[head] = num(m.si, i, -200); so[head] = num(m.so, i, -200);
      sgx[head] = num(m.sgx, i, 0); sgn[head] = num(m.sgn, i, 0);
      sf[head] = num(m.sf, i, 0);
      head = (head + 1) % CAP;
      if (count < CAP) count++;
    }
    return n;
  }

  function level(db) {
    return Math.max(0, Math.min(1, (db + 60) / 60));
  }

  function draw() {
    if (!surface || !surface.fit()) return;
    var ctx = surface.ctx, w = surface.w, h = surface.h;
    var lvH = Math.round(h * 0.7), mid = lvH / 2, half = mid - 4;
    var gTop = lvH + 4, gH = h - gTop - 2, gMid = gTop + gH / 2;

    // Grid: level lines at -6, -12, -24, -48 dB, a line every half second.
    ctx.fillStyle = C.grid;
    [-12, -24, -48].forEach(function (db) {
      var d = level(db) * half;
      ctx.fillRect(0, Math.round(mid - d), w, 1);
      ctx.fillRect(0, Math.round(mid + d), w, 1);
    });
    ctx.fillStyle = C.gridStrong;
    ctx.fillRect(0, Math.round(mid), w, 1);
    ctx.fillRect(0, Math.round(gMid), w, 1);
    ctx.fillRect(0, lvH, w, 1);
    var perPx = (SECONDS / sliceSec) / w;
    var pxPerHalfSec = (0.5 / sliceSec) / perPx;
    ctx.fillStyle = C.grid;
    for (var gx = w - pxPerHalfSec; gx > 0; gx -= pxPerHalfSec) ctx.fillRect(Math.round(gx), 0, 1, h);


    // Columns from the newest slice at the right edge back in time.
    var cols = Math.ceil(w);
    var colIn = new Float32Array(cols), colOut = new Float32Array(cols);
    var colGx = new Float32Array(cols), colGn = new Float32Array(cols), colF = new Uint8Array(cols);
    var have = 0;
    for (var c = 0; c < cols; c++) {
      var from = Math.floor(c * perPx), to = Math.floor((c + 1) * perPx);
      if (to <= from) to = from + 1;
      if (from >= count) break;
      var a = -200, b = -200, gx2 = 0, gn = 0, f = 0;
      for (var k = from; k < to && k < count; k++) {
        var idx = (head - 1 - k + CAP * 2) % CAP;
        if (si[idx] > a) a = si[idx];
        if (so[idx] > b) b = so[idx];
        if (sgx[idx] > gx2) gx2 = sgx[idx];
        if (sgn[idx] < gn) gn = sgn[idx];
        f |= sf[idx];
      }
      var col = cols - 1 - c;
      colIn[col] = level(a); colOut[col] = level(b); colGx[col] = gx2; colGn[col] = gn; colF[col] = f;
      have = c + 1;
    }
    var first = cols - have;

    function envelope(vals, fill, stroke) {
      if (have < 2) return;
      ctx.beginPath();
      ctx.moveTo(first, mid);
      for (var x = first; x < cols; x++) ctx.lineTo(x + 0.5, mid - vals[x] * half);
      ctx.lineTo(cols, mid);
      for (var x2 = cols - 1; x2 >= first; x2--) ctx.lineTo(x2 + 0.5, mid + vals[x2] * half);
      ctx.closePath();
      ctx.fillStyle = fill;
      ctx.fill();
      if (stroke) {
        ctx.strokeStyle = stroke;
        ctx.lineWidth = 1;
        ctx.beginPath();
        for (var x3 = first; x3 < cols; x3++) {
          var y = mid - vals[x3] * half;
          if (x3 === first) ctx.moveTo(x3 + 0.5, y); else ctx.lineTo(x3 + 0.5, y);
        }
        ctx.stroke();
        ctx.beginPath();
        for (var x4 = first; x4 < cols; x4++) {
          var y2 = mid + vals[x4] * half;
          if (x4 === first) ctx.moveTo(x4 + 0.5, y2); else ctx.lineTo(x4 + 0.5, y2);
        }
        ctx.stroke();
      }
    }
    envelope(colIn, C.inputFill, null);
    envelope(colOut, C.accentFill, C.accent);
    // The input's edge stays visible where the output lies over it.
    if (have >= 2) {
      ctx.strokeStyle = 'rgba(190,198,210,0.55)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (var xi = first; xi < cols; xi++) {
        var yi = mid - colIn[xi] * half;
        if (xi === first) ctx.moveTo(xi + 0.5, yi); else ctx.lineTo(xi + 0.5, yi);
      }
      ctx.stroke();
    }

    // Gain lane: boost up, cut down, square-root scale to 12 dB.
    var gh = gH / 2 - 1;
    function g(db) { return Math.sqrt(Math.min(12, Math.abs(db)) / 12) * gh; }
    for (var x5 = first; x5 < cols; x5++) {
      if (colGx[x5] > 0.05) { ctx.fillStyle = C.accent; var u = g(colGx[x5]); ctx.fillRect(x5, gMid - u, 1, u); }
      if (colGn[x5] < -0.05) { ctx.fillStyle = C.cut; var d2 = g(colGn[x5]); ctx.fillRect(x5, gMid + 1, 1, d2); }
      if (colF[x5] & 4) { ctx.fillStyle = C.textBright; ctx.fillRect(x5, 0, 1, 5); }
      if (colF[x5] & 8) { ctx.fillStyle = C.clip; ctx.fillRect(x5 - 1, lvH - 5, 3, 4); }
    }

    // Threshold.
    var tp = QZ.params.get(104);
    var thr = QZ.params.toPlain(tp, tp.value);
    if (thr > -60) {
      var td = level(thr) * half;
      ctx.strokeStyle = C.threshold;
      ctx.globalAlpha = 0.75;
      ctx.setLineDash([4, 4]);
      ctx.beginPath();
      ctx.moveTo(0, Math.round(mid - td) + 0.5); ctx.lineTo(w, Math.round(mid - td) + 0.5);
      ctx.moveTo(0, Math.round(mid + td) + 0.5); ctx.lineTo(w, Math.round(mid + td) + 0.5);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.globalAlpha = 1;
      var thrText = 'THR ' + QZ.params.format(tp, tp.value), thrY = Math.round(mid - td) - 3;
      ctx.font = '9px ' + QZ.font;
      ctx.fillStyle = 'rgba(12,14,17,0.82)';
      ctx.fillRect(w - 7 - Math.ceil(ctx.measureText(thrText).width), thrY - 9, Math.ceil(ctx.measureText(thrText).width) + 6, 11);
      ctx.fillStyle = C.threshold;
      ctx.textAlign = 'right';
      ctx.fillText(thrText, w - 4, thrY);
    }
    // Level labels over the waveform, each centred on its line with a backing so it stays
    // readable; one that would crowd the label above it is left out.
    ctx.font = '9px ' + QZ.font;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    function tag(text, y) {
      var tw = Math.ceil(ctx.measureText(text).width);
      ctx.fillStyle = 'rgba(12,14,17,0.82)';
      ctx.fillRect(2, y - 5, tw + 6, 10);
      ctx.fillStyle = C.text;
      ctx.fillText(text, 5, y);
    }
    var lastY = -Infinity;
    [-12, -24, -48].forEach(function (db, i) {
      var y = Math.round(mid - level(db) * half);
      if (y - lastY < 16 || y < 5) return;
      lastY = y;
      tag('\u2212' + (-db) + (i === 0 ? ' dB' : ''), y);
    });
    tag('GAIN', gTop + 8);
    ctx.textBaseline = 'alphabetic';
    if (!have) {
      ctx.fillStyle = C.text;
      ctx.textAlign = 'center';
      ctx.font = '11px ' + QZ.font;
      ctx.fillText('Play audio to see the waveform', w / 2, mid + 4);
    }
  }

  function reset() { head = 0; count = 0; }

  return { init: init, push: push, draw: draw, reset: reset, count: function () { return count; } };
})();

QZ.hitscope = (function () {
  var C = QZ.colors;
  var surface, hit = null, info;

  function init(canvas, infoEl) { surface = QZ.surface(canvas); info = infoEl; }

  function arr(a) { return Array.isArray(a) ? a : []; }

  function take(h) {
    if (!h || typeof h !== 'object' || !h.id) return false;
    var n = Math.min(arr(h.inMin).length, arr(h.inMax).length, arr(h.outMin).length,
                     arr(h.outMax).length, arr(h.gain).length);
    if (n < 2) return false;
    hit = h;
    hit.n = n;
    var gmax = 0, gmin = 0;
    for (var i = 0; i < n; i++) {
      var g = h.gain[i];
      if (typeof g === 'number') { if (g > gmax) gmax = g; if (g < gmin) gmin = g; }
    }
    var parts = [];
    if (typeof h.onsetDb === 'number' && h.onsetDb > -199) parts.push('onset ' + QZ.meters.dbText(h.onsetDb, -200) + ' dB');
    if (gmax > 0.05) parts.push('boost +' + gmax.toFixed(1) + ' dB');
    if (gmin < -0.05) parts.push('cut \u2212' + (-gmin).toFixed(1) + ' dB');
    info.textContent = parts.join('  \u00b7  ');
    return true;
  }

  function draw() {
    if (!surface || !surface.fit()) return;
    var ctx = surface.ctx, w = surface.w, h = surface.h;
    var bottomPad = 13, top = 4, plotH = h - top - bottomPad, mid = top + plotH / 2, half = plotH / 2 - 2;
    ctx.fillStyle = C.gridStrong;
    ctx.fillRect(0, Math.round(mid), w, 1);
    ctx.fillRect(0, h - bottomPad, w, 1);
    var pointMs = hit && hit.pointMs > 0 ? hit.pointMs : 0.5;
    var n = hit ? hit.n : 610, pre = hit && hit.pre >= 0 ? hit.pre : 10;
    var xOf = function (i) { return (i / (n - 1)) * (w - 1); };
    ctx.font = '9px ' + QZ.font;
    ctx.textAlign = 'center';
    for (var ms = 0; ms <= (n - pre) * pointMs; ms += 50) {
      var gx = Math.round(xOf(pre + ms / pointMs));
      ctx.fillStyle = C.grid;
      ctx.fillRect(gx, top, 1, plotH);
      ctx.fillStyle = C.text;
      ctx.fillText(ms + (ms === 0 ? '' : ' ms'), Math.min(w - 16, Math.max(8, gx)), h - 2);
    }
    if (!hit) {
      ctx.fillStyle = C.text;
      ctx.font = '11px ' + QZ.font;
      ctx.fillText('Waiting for a hit above the threshold', w / 2, mid - 6);
      return;
    }
    var peak = 1e-4;
    for (var i = 0; i < n; i++) {
      peak = Math.max(peak, Math.abs(hit.inMin[i] || 0), Math.abs(hit.inMax[i] || 0),
                      Math.abs(hit.outMin[i] || 0), Math.abs(hit.outMax[i] || 0));
    }
    var ys = half / peak;
    function band(lo, hi, fill, stroke) {
      ctx.beginPath();
      for (var i = 0; i < n; i++) {
        var y = mid - (hi[i] || 0) * ys;
        if (i === 0) ctx.moveTo(xOf(i), y); else ctx.lineTo(xOf(i), y);
      }
      for (var j = n - 1; j >= 0; j--) ctx.lineTo(xOf(j), mid - (lo[j] || 0) * ys);
      ctx.closePath();
      ctx.fillStyle = fill;
      ctx.fill();
      if (stroke) { ctx.strokeStyle = stroke; ctx.lineWidth = 1; ctx.stroke(); }
    }
    band(hit.inMin, hit.inMax, C.inputFill, null);
    band(hit.outMin, hit.outMax, C.accentFill, 'rgba(47,212,192,0.8)');

    // Threshold at the onset, as a level either side of the middle line.
    if (typeof hit.thrDb === 'number' && hit.thrDb > -80) {
      var t = Math.pow(10, hit.thrDb / 20) * ys;
      if (t < half) {
        ctx.strokeStyle = C.threshold;
        ctx.globalAlpha = 0.7;
        ctx.setLineDash([4, 4]);
        ctx.beginPath();
        ctx.moveTo(0, Math.round(mid - t) + 0.5); ctx.lineTo(w, Math.round(mid - t) + 0.5);
        ctx.moveTo(0, Math.round(mid + t) + 0.5); ctx.lineTo(w, Math.round(mid + t) + 0.5);
        ctx.stroke();
        ctx.setLineDash([]);
        ctx.globalAlpha = 1;
        ctx.fillStyle = C.threshold;
        ctx.textAlign = 'left';
        ctx.fillText('thr', 40, Math.round(mid - t) - 3);
      }
    }

    // Gain curve on its own scale, accent above 0 dB and the cut colour below.
    var gmax = 6;
    for (var k = 0; k < n; k++) gmax = Math.max(gmax, Math.abs(hit.gain[k] || 0));
    gmax = Math.ceil(gmax / 6) * 6;
    var gs = (half - 4) / gmax;
    ctx.lineWidth = 1.6;
    for (var s = 1; s < n; s++) {
      var g0 = hit.gain[s - 1] || 0, g1 = hit.gain[s] || 0;
      ctx.strokeStyle = (g0 + g1) >= 0 ? '#8ff5e8' : C.cut;
      ctx.beginPath();
      ctx.moveTo(xOf(s - 1), mid - g0 * gs);
      ctx.lineTo(xOf(s), mid - g1 * gs);
      ctx.stroke();
    }
    ctx.fillStyle = C.text;
    ctx.textAlign = 'right';
    ctx.fillText('gain +' + gmax + ' dB', w - 4, top + 9);
    ctx.fillText('\u2212' + gmax + ' dB', w - 4, h - bottomPad - 3);
    ctx.textAlign = 'left';

    // Onset mark.
    var ox = Math.round(xOf(pre)) + 0.5;
    ctx.strokeStyle = C.textBright;
    ctx.globalAlpha = 0.6;
    ctx.setLineDash([2, 3]);
    ctx.beginPath(); ctx.moveTo(ox, top); ctx.lineTo(ox, h - bottomPad); ctx.stroke();
    ctx.setLineDash([]);
    ctx.globalAlpha = 1;
    // On a backing: the hit's first peak is drawn right under it.
    ctx.fillStyle = 'rgba(12,14,17,0.82)';
    ctx.fillRect(ox + 2, top + 1, Math.ceil(ctx.measureText('onset').width) + 5, 11);
    ctx.fillStyle = C.textBright;
    ctx.fillText('onset', ox + 4, top + 9);
  }

  return { init: init, take: take, draw: draw, hasHit: function () { return !!hit; } };
})();

// One horizontal boost/cut meter per band.
QZ.BandMeter = function (canvas) {
  this.surface = QZ.surface(canvas);
  this.boost = new QZ.Ballistic(0, 30, 1);
  this.cut = new QZ.Ballistic(0, 30, 1);
};
QZ.BandMeter.prototype.update = function (boost, cut, dt) {
  this.boost.update(Math.max(0, boost || 0), dt);
  this.cut.update(Math.max(0, -(cut || 0)), dt);
};
QZ.BandMeter.prototype.draw = function () {
  var s = this.surface;
  if (!s.fit()) return;
  var ctx = s.ctx, w = s.w, h = s.h, mid = w / 2, half = mid - 1;
  var C = QZ.colors;
  ctx.fillStyle = C.grid;
  ctx.fillRect(0, 0, w, h);
  function len(db) { return Math.sqrt(Math.min(24, db) / 24) * half; }
  ctx.fillStyle = C.cut;
  var c = len(this.cut.value);
  ctx.fillRect(mid - c, 0, c, h);
  ctx.fillStyle = C.accent;
  ctx.fillRect(mid, 0, len(this.boost.value), h);
  ctx.fillStyle = C.textBright;
  if (this.cut.peak > 0.05) ctx.fillRect(mid - len(this.cut.peak) - 1, 0, 2, h);
  if (this.boost.peak > 0.05) ctx.fillRect(mid + len(this.boost.peak) - 1, 0, 2, h);
  ctx.fillStyle = C.gridStrong;
  ctx.fillRect(Math.round(mid), 0, 1, h);
};

QZ.spectrum = (function () {
  var C = QZ.colors;
  var surface, tr = [], to = [];
  for (var j = 0; j < 32; j++) { tr.push(new QZ.Ballistic(-96, 40, 0.6)); to.push(new QZ.Ballistic(-96, 40, 0.6)); }

  function init(canvas) { surface = QZ.surface(canvas); }
  function update(bands, dt) {
    var t = bands && Array.isArray(bands.t) ? bands.t : [], s = bands && Array.isArray(bands.s) ? bands.s : [];
    for (var j = 0; j < 32; j++) {
      tr[j].update(typeof t[j] === 'number' ? t[j] : -200, dt);
      to[j].update(typeof s[j] === 'number' ? s[j] : -200, dt);
    }
  }
  function draw() {
    if (!surface || !surface.fit()) return;
    var ctx = surface.ctx, w = surface.w, h = surface.h;
    ctx.fillStyle = C.grid;
    [-24, -48, -72].forEach(function (db) { ctx.fillRect(0, Math.round(h * (-db / 96)), w, 1); });
    var bw = w / 32;
    for (var j = 0; j < 32; j++) {
      var x = j * bw;
      var ht = h * (to[j].value + 96) / 96, hr = h * (tr[j].value + 96) / 96;
      ctx.fillStyle = C.tonal;
      ctx.fillRect(x + 1, h - ht, bw - 2, ht);
      ctx.fillStyle = C.accent;
      ctx.fillRect(x + bw * 0.3, h - hr, Math.max(1, bw * 0.4), hr);
    }
  }
  return { init: init, update: update, draw: draw };
})();
