// The preset bar: the current preset, a browser of categories, previous/next, save and delete.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.presets = (function () {
  var ui = QZ.ui;
  var categories = [];   // [{category, presets: [names]}]
  var flat = [];         // every preset name in browsing order
  var currentName = '';
  var available = false; // the store answered at least once
  var afterLoad = function () {};

  // The store's rules for a name, and the device names Windows keeps for itself.
  var DEVICE = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
  function nameProblem(name) {
    if (!name) return 'Enter a name.';
    if (name.charAt(0) === '/' || name.charAt(name.length - 1) === '/') return 'A name cannot start or end with \u201c/\u201d.';
    if (name.indexOf('//') >= 0) return 'A folder name between two \u201c/\u201d is empty.';
    if (name.indexOf('\\') >= 0) return 'A name cannot contain \u201c\\\u201d. Use \u201c/\u201d to save into a category.';
    if (name.indexOf(':') >= 0 || name.indexOf('\u0000') >= 0) return 'A name cannot contain \u201c:\u201d.';
    var segments = name.split('/');
    for (var i = 0; i < segments.length; i++) {
      var seg = segments[i];
      if (/^[. ]+$/.test(seg)) return 'A name or folder cannot consist only of dots and spaces.';
      var stem = seg.split('.')[0].replace(/[ ]+$/, '');
      if (DEVICE.test(stem)) return '\u201c' + stem + '\u201d is a name Windows reserves for a device.';
    }
    return null;
  }

  function label() {
    var labelEl = document.getElementById('preset-label');
    labelEl.textContent = '';
    var cut = currentName.lastIndexOf('/');
    if (cut > 0) ui.el('span', 'preset-cat', labelEl, currentName.slice(0, cut));
    labelEl.appendChild(document.createTextNode(currentName ? currentName.slice(cut + 1) : 'No preset'));
    labelEl.parentNode.title = currentName ? 'Preset: ' + currentName + ' (click to browse)' : 'Browse presets';
    document.getElementById('preset-delete').disabled = !currentName || flat.indexOf(currentName) < 0;
    var nav = flat.length > 0;
    document.getElementById('preset-prev').disabled = !nav;
    document.getElementById('preset-next').disabled = !nav;
  }

  function readList(value) {
    var out = [];
    if (!Array.isArray(value)) return out;
    value.forEach(function (c) {
      if (!c || typeof c.category !== 'string' || !Array.isArray(c.presets)) return;
      // The store lists names within their category; loading asks for Category/Name, except
      // for the presets saved without one, which it lists under "Custom".
      var names = c.presets.filter(function (n) { return typeof n === 'string'; }).map(function (n) {
        return c.category === 'Custom' ? n : c.category + '/' + n;
      });
      if (names.length) out.push({ category: c.category, presets: names });
    });
    return out;
  }

  function refresh() {
    return Promise.all([
      QZ.bridge.ask('listPresetsByCategory', [], 3000, null),
      QZ.bridge.ask('getCurrentPreset', [], 1500, null)
    ]).then(function (r) {
      if (r[0] !== null) {
        available = true;
        categories = readList(r[0]);
        flat = [];
        categories.forEach(function (c) {
          c.presets.forEach(function (n) { flat.push(n); });
        });
      }
      if (typeof r[1] === 'string') currentName = r[1];
      label();
    });
  }

  function load(name) {
    return QZ.bridge.ask('loadPresetByName', [name], 4000, null).then(function (ok) {
      if (ok === true) {
        return afterLoad().then(function () {
          return QZ.bridge.ask('getCurrentPreset', [], 1500, null);
        }).then(function (n) {
          currentName = typeof n === 'string' ? n : name;
          label();
        });
      }
      ui.notice(ok === false ? 'The preset \u201c' + name + '\u201d could not be loaded.' : 'The preset store did not answer.', 'error');
    });
  }

  function step(delta) {
    if (!flat.length) return;
    var i = flat.indexOf(currentName);
    i = i < 0 ? (delta > 0 ? 0 : flat.length - 1) : (i + delta + flat.length) % flat.length;
    load(flat[i]);
  }

  function browse(anchor) {
    if (ui.popoverOpenFor(anchor)) { ui.closePopover(); return; }
    var box = ui.el('div', 'preset-browser');
    if (!available) {
      ui.el('div', 'empty', box, 'Presets are not available.');
      ui.popover(anchor, box);
      return;
    }
    if (!categories.length) {
      ui.el('div', 'empty', box, 'No presets yet. Use \u201cSave as\u2026\u201d to make one.');
      ui.popover(anchor, box);
      return;
    }
    var cats = ui.el('div', 'pb-cats', box);
    var list = ui.el('div', 'pb-list', box);
    var selected = 0;
    categories.forEach(function (c, i) {
      if (c.presets.indexOf(currentName) >= 0) selected = i;
    });
    var catButtons = categories.map(function (c, i) {
      var b = ui.el('button', 'pb-cat', cats);
      ui.el('span', '', b, c.category);
      ui.el('span', 'count', b, String(c.presets.length));
      b.addEventListener('click', function () { show(i); });
      return b;
    });
    function show(i) {
      selected = i;
      catButtons.forEach(function (b, k) { b.classList.toggle('on', k === i); });
      list.textContent = '';
      var c = categories[i];
      c.presets.forEach(function (name) {
        var shown = name.indexOf('/') >= 0 ? name.slice(name.lastIndexOf('/') + 1) : name;
        var b = ui.el('button', 'pb-item' + (name === currentName ? ' on' : ''), list, shown);
        b.title = name;
        b.addEventListener('click', function () { ui.closePopover(); load(name); });
      });
    }
    show(selected);
    ui.popover(anchor, box);
  }

  function saveAs() {
    var body = ui.el('div', 'dialog-body');
    ui.el('label', 'field-label', body, 'Preset name');
    var input = ui.el('input', 'field', body);
    input.type = 'text';
    input.spellcheck = false;
    input.maxLength = 200;
    var suggestion = currentName && currentName.indexOf('/') < 0 ? currentName : '';
    input.value = suggestion;
    ui.el('div', 'field-hint', body, 'Type Category/Name to save into a category.');
    var d;
    function check() {
      var name = input.value;
      var problem = nameProblem(name);
      var save = d.buttons[1];
      save.disabled = !!problem;
      if (problem && name) d.say(problem, 'error');
      else if (!problem && flat.indexOf(name) >= 0) { d.say('A preset of this name exists and will be replaced.', 'warn'); save.textContent = 'Replace'; return; }
      else d.say('');
      save.textContent = 'Save';
    }
    function run() {
      var name = input.value;
      var problem = nameProblem(name);
      if (problem) { d.say(problem, 'error'); return false; }
      d.buttons[1].disabled = true;
      d.say('Saving\u2026');
      QZ.bridge.ask('savePresetByName', [name], 4000, null).then(function (ok) {
        if (ok === true) {
          d.close();
          currentName = name;
          refresh();
          ui.notice('Saved \u201c' + name + '\u201d.');
        } else {
          d.buttons[1].disabled = false;
          d.say(ok === false
            ? 'The preset could not be saved. The name may not be allowed by the file system, or the presets folder cannot be written.'
            : 'The preset store did not answer; the preset was not saved.', 'error');
        }
      });
      return false;
    }
    d = ui.dialog({
      title: 'Save preset',
      body: body,
      actions: [{ label: 'Cancel' }, { label: 'Save', kind: 'accent', run: run }]
    });
    input.addEventListener('input', check);
    input.addEventListener('keydown', function (e) {
      e.qzUsed = true;
      if (e.key === 'Enter') { e.preventDefault(); if (!d.buttons[1].disabled) run(); }
    });
    check();
    setTimeout(function () { input.select(); }, 0);
  }

  function remove() {
    var name = currentName;
    if (!name) return;
    var body = ui.el('div', 'dialog-body');
    var p = ui.el('p', '', body, 'Delete the preset \u201c' + name + '\u201d? This cannot be undone.');
    p.className = 'dialog-text';
    var d = ui.dialog({
      title: 'Delete preset',
      body: body,
      actions: [{ label: 'Cancel' }, {
        label: 'Delete', kind: 'danger', run: function () {
          d.buttons[1].disabled = true;
          QZ.bridge.ask('deletePresetByName', [name], 4000, null).then(function (ok) {
            if (ok === true) {
              d.close();
              refresh();
              ui.notice('Deleted \u201c' + name + '\u201d.');
            } else {
              d.buttons[1].disabled = false;
              d.say('The preset could not be deleted.', 'error');
            }
          });
          return false;
        }
      }]
    });
  }

  function init(onLoaded) {
    afterLoad = onLoaded;
    var prev = document.getElementById('preset-prev'), next = document.getElementById('preset-next');
    prev.innerHTML = '<svg viewBox="0 0 16 16"><path d="M10 3L5 8l5 5"/></svg>';
    next.innerHTML = '<svg viewBox="0 0 16 16"><path d="M6 3l5 5-5 5"/></svg>';
    prev.addEventListener('click', function () { step(-1); });
    next.addEventListener('click', function () { step(1); });
    var name = document.getElementById('preset-name');
    name.addEventListener('click', function () { refresh(); browse(name); });
    document.getElementById('preset-save').addEventListener('click', saveAs);
    document.getElementById('preset-delete').addEventListener('click', remove);
    label();
    return refresh();
  }

  return { init: init, refresh: refresh, load: load, nameProblem: nameProblem };
})();
