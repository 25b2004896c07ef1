// The main page's behaviour: the command console (history, run, copy, clear), the
// server-info panel, the database list and the performance form. Every URL is the
// page's base path (data-base-path on <body>) followed by the route, so the UI works
// behind a proxy under a prefix. Texts from the server are put into the page as text;
// only the command card, which the server builds with its texts escaped, is HTML.
(function () {
  'use strict';

  const body = document.body;
  const base = body.dataset.basePath || '';
  const HISTORY_KEY = 'quarn-redis-ui.history';
  const HISTORY_LIMIT = 200;

  // ---- helpers ----------------------------------------------------------------

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (name === 'class') node.className = value;
      else if (name === 'text') node.textContent = value;
      else node.setAttribute(name, value === true ? '' : value);
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  }

  function icon(name) {
    return el('i', { class: 'bi bi-' + name, 'aria-hidden': 'true' });
  }

  function alertBox(kind, title, text) {
    return el('div', { class: 'alert alert-' + kind + ' d-flex gap-2 mb-0', role: 'alert' },
      icon(kind === 'danger' ? 'exclamation-octagon' : 'info-circle'),
      el('div', { class: 'text-break' }, title ? el('strong', { class: 'd-block', text: title }) : null,
        text ? el('span', { class: 'font-monospace small', text: text }) : null));
  }

  function announce(text) {
    const status = document.getElementById('live-status');
    if (status) status.textContent = text;
  }

  class SessionEnded extends Error {}

  // fetch under the base path. A 401 means the session is gone: back to the login page.
  async function call(path, options) {
    const response = await fetch(base + path, Object.assign({ credentials: 'same-origin' }, options));
    if (response.status === 401) {
      window.location.assign(base + '/login');
      throw new SessionEnded('Not authenticated');
    }
    return response;
  }

  async function callJson(path, options) {
    const response = await call(path, options);
    const text = await response.text();
    if (!response.ok) throw new Error(text || 'HTTP ' + response.status);
    try {
      return JSON.parse(text);
    } catch (err) {
      throw new Error('The answer is not JSON: ' + text.slice(0, 200));
    }
  }

  function copyText(text) {
    if (navigator.clipboard && window.isSecureContext) {
      return navigator.clipboard.writeText(text);
    }
    // Plain-HTTP origins behind a proxy have no clipboard API: copy through a selection.
    const area = el('textarea', { class: 'visually-hidden', 'aria-hidden': 'true' });
    area.value = text;
    document.body.append(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    return copied ? Promise.resolve() : Promise.reject(new Error('copy refused'));
  }

  function plural(n, one, many) {
    return n.toLocaleString() + ' ' + (n === 1 ? one : many);
  }

  // ---- command history (localStorage) -------------------------------------------

  const history = {
    load() {
      try {
        const items = JSON.parse(localStorage.getItem(HISTORY_KEY) || '[]');
        return Array.isArray(items) ? items.filter((s) => typeof s === 'string') : [];
      } catch (err) {
        return [];
      }
    },
    add(command) {
      const items = this.load();
      if (items[items.length - 1] !== command) items.push(command);
      try {
        localStorage.setItem(HISTORY_KEY, JSON.stringify(items.slice(-HISTORY_LIMIT)));
      } catch (err) {
        // Storage full or disabled: the console works without history.
      }
    },
  };

  // ---- console ------------------------------------------------------------------

  function setUpConsole() {
    const form = document.getElementById('console-form');
    if (!form) return;
    const input = document.getElementById('command');
    const run = document.getElementById('console-run');
    const results = document.getElementById('results');
    const empty = document.getElementById('results-empty');
    const clear = document.getElementById('results-clear');
    let position = null; // index into the history while browsing it; null: editing a draft
    let draft = '';

    function fit() {
      input.style.height = 'auto';
      input.style.height = Math.min(input.scrollHeight, 320) + 'px';
    }

    function showEmptyState() {
      const none = results.children.length === 0;
      empty.hidden = !none;
      clear.disabled = none;
    }

    function setValue(text) {
      input.value = text;
      fit();
      input.setSelectionRange(text.length, text.length);
    }

    function browse(step) {
      const items = history.load();
      if (!items.length) return false;
      if (position === null) {
        if (step > 0) return false;
        draft = input.value;
        position = items.length;
      }
      const next = position + step;
      if (next < 0) return true;
      if (next >= items.length) {
        position = null;
        setValue(draft);
        return true;
      }
      position = next;
      setValue(items[position]);
      return true;
    }

    function decorate(card, command) {
      const cardBody = card.querySelector('.card-body');
      const pre = card.querySelector('pre');
      if (!cardBody || !pre) return;
      const tools = el('div', { class: 'result-tools' },
        el('time', { class: 'text-body-secondary small', datetime: new Date().toISOString(),
          text: new Date().toLocaleTimeString() }));
      const again = el('button', { type: 'button', class: 'btn btn-sm btn-outline-secondary',
        title: 'Put this command back into the console' }, icon('arrow-counterclockwise'),
        el('span', { class: 'visually-hidden', text: 'Edit command again' }));
      again.addEventListener('click', () => {
        position = null;
        setValue(command);
        input.focus();
      });
      const copy = el('button', { type: 'button', class: 'btn btn-sm btn-outline-secondary',
        title: 'Copy the result' }, icon('clipboard'),
        el('span', { class: 'visually-hidden', text: 'Copy result' }));
      copy.addEventListener('click', () => {
        copyText(pre.textContent).then(() => {
          copy.replaceChildren(icon('clipboard-check'), el('span', { class: 'visually-hidden', text: 'Copied' }));
          copy.classList.add('btn-success');
          announce('Result copied');
          setTimeout(() => {
            copy.replaceChildren(icon('clipboard'), el('span', { class: 'visually-hidden', text: 'Copy result' }));
            copy.classList.remove('btn-success');
          }, 1500);
        }, () => announce('Copying failed'));
      });
      tools.append(again, copy);
      cardBody.prepend(tools);
    }

    function addCard(node, command) {
      results.prepend(node);
      decorate(node, command);
      showEmptyState();
    }

    function failureCard(command, message) {
      return el('div', { class: 'card result-item result-local-error' },
        el('div', { class: 'card-header bg-warning bg-opacity-10 border-warning' },
          el('h6', { class: 'mb-0 text-warning-emphasis' }, icon('wifi-off'), ' Not delivered')),
        el('div', { class: 'card-body' },
          el('small', { class: 'text-muted d-block', text: 'Command' }),
          el('code', { class: 'font-monospace text-primary', text: command }),
          el('hr', { class: 'my-2' }),
          el('small', { class: 'text-muted d-block', text: 'Result' }),
          el('pre', { class: 'mb-0', text: message })));
    }

    async function submit() {
      const command = input.value;
      if (!command.trim() || run.disabled) return;
      history.add(command);
      position = null;
      draft = '';
      run.disabled = true;
      form.setAttribute('aria-busy', 'true');
      try {
        const response = await call('/api/command', {
          method: 'POST',
          body: new URLSearchParams({ command: command }),
        });
        const text = await response.text();
        if (!response.ok) {
          addCard(failureCard(command.trim(), 'HTTP ' + response.status + ': ' + text), command);
          announce('The command was not run');
        } else {
          const holder = document.createElement('div');
          holder.innerHTML = text; // the server escapes the command and the result
          const card = holder.firstElementChild;
          if (card) {
            addCard(card, command);
            const label = card.querySelector('.card-header h6');
            announce('Command finished: ' + (label ? label.textContent.trim() : ''));
          }
        }
        setValue('');
        refreshDatabases();
        refreshInfo({ quiet: true });
      } catch (err) {
        if (err instanceof SessionEnded) return;
        addCard(failureCard(command.trim(), String(err.message || err)), command);
        announce('The command was not run');
      } finally {
        run.disabled = false;
        form.removeAttribute('aria-busy');
        input.focus();
      }
    }

    form.addEventListener('submit', (event) => {
      event.preventDefault();
      submit();
    });

    input.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      if (event.key === 'Enter' && !event.shiftKey) {
        event.preventDefault();
        submit();
        return;
      }
      if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      const value = input.value;
      const caret = input.selectionStart;
      const collapsed = caret === input.selectionEnd;
      if (event.key === 'ArrowUp' && collapsed && value.lastIndexOf('\n', caret - 1) === -1) {
        if (browse(-1)) event.preventDefault();
      } else if (event.key === 'ArrowDown' && collapsed && value.indexOf('\n', caret) === -1) {
        if (browse(1)) event.preventDefault();
      }
    });

    input.addEventListener('input', () => {
      position = null;
      fit();
    });

    clear.addEventListener('click', () => {
      results.replaceChildren();
      showEmptyState();
      announce('Results cleared');
      input.focus();
    });

    for (const example of document.querySelectorAll('[data-example]')) {
      example.addEventListener('click', () => {
        setValue(example.dataset.example);
        input.focus();
      });
    }

    fit();
    showEmptyState();
  }

  // ---- server info -------------------------------------------------------------

  const SECTION_ORDER = ['server', 'clients', 'memory', 'persistence', 'stats', 'replication',
    'cpu', 'modules', 'errorstats', 'cluster', 'keyspace'];

  function scalarText(value) {
    if (value === null) return 'null';
    if (typeof value === 'object') return JSON.stringify(value);
    return String(value);
  }

  // Sections of an INFO text: "# Name" lines, then "key:value" lines.
  function parseInfoText(text) {
    const sections = [];
    let current = null;
    for (const raw of text.split(/\r?\n/)) {
      const line = raw.trim();
      if (!line) continue;
      if (line.startsWith('#')) {
        current = { name: line.replace(/^#+\s*/, ''), entries: [] };
        sections.push(current);
      } else {
        if (!current) {
          current = { name: 'General', entries: [] };
          sections.push(current);
        }
        const colon = line.indexOf(':');
        current.entries.push(colon < 0 ? [line, ''] : [line.slice(0, colon), line.slice(colon + 1)]);
      }
    }
    return sections;
  }

  function looksLikeInfoText(value) {
    return typeof value === 'string' && /(^|\n)#\s*\w+/.test(value) && value.includes(':');
  }

  // The backend answers INFO either as its text or as an object; both become sections.
  function infoSections(info) {
    if (typeof info === 'string') return parseInfoText(info);
    if (!info || typeof info !== 'object' || Array.isArray(info)) {
      return [{ name: 'General', entries: [['value', scalarText(info)]] }];
    }
    const sections = [];
    const general = { name: 'General', entries: [] };
    for (const [key, value] of Object.entries(info)) {
      if (looksLikeInfoText(value)) {
        sections.push(...parseInfoText(value));
      } else if (value && typeof value === 'object' && !Array.isArray(value)) {
        sections.push({ name: key, entries: Object.entries(value).map(([k, v]) => [k, scalarText(v)]) });
      } else {
        general.entries.push([key, scalarText(value)]);
      }
    }
    if (general.entries.length) sections.unshift(general);
    const rank = (name) => {
      const at = SECTION_ORDER.indexOf(name.toLowerCase());
      return at < 0 ? SECTION_ORDER.length : at;
    };
    return sections.sort((a, b) => rank(a.name) - rank(b.name) ||
      (rank(a.name) === SECTION_ORDER.length ? a.name.localeCompare(b.name) : 0));
  }

  function findEntry(sections, key) {
    for (const section of sections) {
      for (const [k, v] of section.entries) if (k === key) return v;
    }
    return undefined;
  }

  function formatUptime(seconds) {
    const s = Number(seconds);
    if (!Number.isFinite(s)) return String(seconds);
    const d = Math.floor(s / 86400);
    const h = Math.floor((s % 86400) / 3600);
    const m = Math.floor((s % 3600) / 60);
    if (d) return d + 'd ' + h + 'h';
    if (h) return h + 'h ' + m + 'm';
    if (m) return m + 'm ' + Math.floor(s % 60) + 's';
    return Math.floor(s) + 's';
  }

  function totalKeys(sections) {
    const keyspace = sections.find((s) => s.name.toLowerCase() === 'keyspace');
    if (!keyspace) return undefined;
    let total = 0;
    for (const [, value] of keyspace.entries) {
      const match = /keys=(\d+)/.exec(value);
      if (match) total += Number(match[1]);
    }
    return total;
  }

  function renderStats(sections) {
    const holder = document.getElementById('stats');
    if (!holder) return;
    const hits = Number(findEntry(sections, 'keyspace_hits'));
    const misses = Number(findEntry(sections, 'keyspace_misses'));
    const tiles = [
      ['tag', 'Version', findEntry(sections, 'redis_version')],
      ['clock-history', 'Uptime', findEntry(sections, 'uptime_in_seconds') !== undefined
        ? formatUptime(findEntry(sections, 'uptime_in_seconds')) : undefined],
      ['people', 'Clients', findEntry(sections, 'connected_clients')],
      ['memory', 'Memory', findEntry(sections, 'used_memory_human')],
      ['lightning-charge', 'Ops/sec', findEntry(sections, 'instantaneous_ops_per_sec')],
      ['key', 'Keys', totalKeys(sections)],
      ['bullseye', 'Hit rate', hits + misses > 0 ? (100 * hits / (hits + misses)).toFixed(1) + '%' : undefined],
    ].filter((tile) => tile[2] !== undefined);
    holder.replaceChildren(...tiles.map(([name, label, value]) =>
      el('div', { class: 'col' },
        el('div', { class: 'stat-tile' },
          el('span', { class: 'stat-icon' }, icon(name)),
          el('span', { class: 'stat-text' },
            el('span', { class: 'stat-label', text: label }),
            el('span', { class: 'stat-value', text: String(value) }))))));
    holder.hidden = tiles.length === 0;
    const mode = findEntry(sections, 'redis_mode');
    const role = findEntry(sections, 'role');
    const badge = document.getElementById('server-badge');
    if (badge) {
      const version = findEntry(sections, 'redis_version');
      badge.textContent = [version ? 'Redis ' + version : 'Connected', mode, role].filter(Boolean).join(' · ');
      badge.hidden = false;
    }
  }

  function renderInfo(info) {
    const panel = document.getElementById('info-body');
    if (info && typeof info === 'object' && !Array.isArray(info) && info.status === 'error' &&
        typeof info.error === 'string') {
      panel.replaceChildren(alertBox('danger', 'The server information is not available', info.error));
      return;
    }
    const sections = infoSections(info);
    renderStats(sections);
    // A refresh keeps the sections the user opened; the first load opens the first one.
    const known = panel.querySelectorAll('details.info-section').length > 0;
    const open = new Set([...panel.querySelectorAll('details.info-section[open]')].map((d) => d.dataset.section));
    panel.replaceChildren(...sections.map((section, index) => {
      const rows = section.entries.map(([key, value]) =>
        el('tr', {}, el('th', { scope: 'row', class: 'font-monospace', text: key }),
          el('td', { class: 'font-monospace', text: value })));
      return el('details', { class: 'info-section', 'data-section': section.name,
        open: known ? open.has(section.name) : index === 0 },
        el('summary', {}, el('span', { class: 'info-name', text: section.name }),
          el('span', { class: 'badge rounded-pill text-bg-light border', text: section.entries.length })),
        el('div', { class: 'table-responsive' },
          el('table', { class: 'table table-sm table-hover mb-0 info-table' },
            el('caption', { class: 'visually-hidden', text: section.name }),
            el('tbody', {}, ...rows))));
    }));
    const updated = document.getElementById('info-updated');
    if (updated) updated.textContent = 'Updated ' + new Date().toLocaleTimeString();
  }

  async function refreshInfo(options) {
    const panel = document.getElementById('info-body');
    if (!panel) return;
    panel.setAttribute('aria-busy', 'true');
    try {
      renderInfo(await callJson('/api/info'));
    } catch (err) {
      // A refresh after a command keeps what is shown when it fails.
      if (!(err instanceof SessionEnded) && !(options && options.quiet)) {
        panel.replaceChildren(alertBox('danger', 'The server information is not available', err.message));
      }
    } finally {
      panel.removeAttribute('aria-busy');
    }
  }

  // ---- databases ---------------------------------------------------------------

  // One entry of the list: a name, its key count when known, and what else it carries.
  function databaseRow(entry, index) {
    if (!entry || typeof entry !== 'object') {
      return { name: scalarText(entry), keys: undefined, details: [] };
    }
    const name = entry.name !== undefined ? String(entry.name)
      : entry.index !== undefined ? 'db' + entry.index : 'db' + index;
    const keys = typeof entry.keys === 'number' ? entry.keys : undefined;
    const details = [];
    for (const [key, value] of Object.entries(entry)) {
      if (['name', 'index', 'keys'].includes(key)) continue;
      if (key === 'expires' && typeof value === 'number') {
        if (value) details.push(value.toLocaleString() + ' with TTL');
      } else if (key === 'avg_ttl' && typeof value === 'number') {
        if (value) details.push('avg TTL ' + formatUptime(Math.round(value / 1000)));
      } else {
        details.push(key + ' ' + scalarText(value));
      }
    }
    return { name, keys, details };
  }

  function databaseItem(row) {
    return el('li', { class: 'list-group-item d-flex align-items-center gap-2' },
      icon('database'),
      el('span', { class: 'flex-grow-1' },
        el('span', { class: 'fw-semibold font-monospace', text: row.name }),
        row.details.length ? el('small', { class: 'd-block text-body-secondary', text: row.details.join(' · ') }) : null),
      row.keys !== undefined ? el('span', { class: 'badge rounded-pill ' + (row.keys ? 'text-bg-danger' : 'text-bg-secondary'),
        text: plural(row.keys, 'key', 'keys') }) : null);
  }

  function renderDatabases(answer) {
    const panel = document.getElementById('databases-body');
    if (answer && typeof answer === 'object' && typeof answer.error === 'string') {
      panel.replaceChildren(alertBox('danger', 'The database list is not available', answer.error));
      return;
    }
    const list = Array.isArray(answer) ? answer
      : answer && Array.isArray(answer.databases) ? answer.databases : null;
    if (!list) {
      panel.replaceChildren(el('pre', { class: 'small mb-0', text: JSON.stringify(answer, null, 2) }));
      return;
    }
    const rows = list.map(databaseRow);
    const used = rows.filter((row) => row.keys === undefined || row.keys > 0);
    const idle = rows.filter((row) => row.keys === 0);
    const parts = [];
    if (used.length) {
      parts.push(el('ul', { class: 'list-group list-group-flush' }, ...used.map(databaseItem)));
    } else {
      parts.push(el('p', { class: 'text-body-secondary small mb-2', text: rows.length ? 'Every database is empty.' : 'No databases reported.' }));
    }
    if (idle.length) {
      parts.push(el('details', { class: 'idle-databases' },
        el('summary', { class: 'small text-body-secondary', text: plural(idle.length, 'empty database', 'empty databases') }),
        el('ul', { class: 'list-group list-group-flush' }, ...idle.map(databaseItem))));
    }
    panel.replaceChildren(...parts);
  }

  async function refreshDatabases() {
    const panel = document.getElementById('databases-body');
    if (!panel) return;
    try {
      renderDatabases(await callJson('/api/databases'));
    } catch (err) {
      if (!(err instanceof SessionEnded)) {
        panel.replaceChildren(alertBox('danger', 'The database list is not available', err.message));
      }
    }
  }

  // ---- performance -------------------------------------------------------------

  function setUpPerf() {
    const form = document.getElementById('perf-form');
    if (!form) return;
    const output = document.getElementById('perf-output');
    const run = document.getElementById('perf-run');
    const modes = form.querySelectorAll('input[name="perf-mode"]');

    function mode() {
      return form.querySelector('input[name="perf-mode"]:checked').value;
    }

    function showMode() {
      for (const group of form.querySelectorAll('[data-perf-mode]')) {
        const active = group.dataset.perfMode === mode();
        group.hidden = !active;
        for (const field of group.querySelectorAll('input, textarea')) field.disabled = !active;
      }
    }

    function summary(answer) {
      if (!answer || typeof answer !== 'object') return null;
      const items = [];
      if (typeof answer.count === 'number') items.push(['Operations', answer.count.toLocaleString()]);
      if (typeof answer.elapsed_ms === 'number') items.push(['Time', answer.elapsed_ms.toLocaleString() + ' ms']);
      if (typeof answer.ops_per_sec === 'number') items.push(['Throughput', answer.ops_per_sec.toLocaleString() + ' ops/s']);
      if (typeof answer.errors === 'number') items.push(['Errors', String(answer.errors)]);
      if (!items.length) return null;
      return el('dl', { class: 'perf-summary' }, ...items.flatMap(([k, v]) => [el('dt', { text: k }), el('dd', { text: v })]));
    }

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (!form.reportValidity()) return;
      let path;
      let payload;
      if (mode() === 'pipeline') {
        path = '/api/perf/batch';
        payload = { commands: document.getElementById('perf-commands').value.split('\n').map((s) => s.trim()).filter(Boolean) };
      } else {
        path = '/api/perf/batch-native';
        payload = { count: Number(document.getElementById('perf-count').value),
          batch_size: Number(document.getElementById('perf-batch-size').value) };
      }
      run.disabled = true;
      output.setAttribute('aria-busy', 'true');
      output.replaceChildren(el('div', { class: 'text-body-secondary small' },
        el('span', { class: 'spinner-border spinner-border-sm me-2', 'aria-hidden': 'true' }), 'Running…'));
      try {
        const response = await call(path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(payload),
        });
        const text = await response.text();
        if (!response.ok) {
          output.replaceChildren(alertBox('danger', 'Rejected (HTTP ' + response.status + ')', text));
          return;
        }
        let answer;
        try {
          answer = JSON.parse(text);
        } catch (err) {
          answer = text;
        }
        const pretty = el('pre', { class: 'perf-json mb-0', text: typeof answer === 'string' ? answer : JSON.stringify(answer, null, 2) });
        if (answer && typeof answer === 'object' && typeof answer.error === 'string') {
          output.replaceChildren(alertBox('danger', 'The batch failed', answer.error), pretty);
        } else {
          output.replaceChildren(...[summary(answer), pretty].filter(Boolean));
        }
        announce('Performance run finished');
      } catch (err) {
        if (!(err instanceof SessionEnded)) output.replaceChildren(alertBox('danger', 'The batch was not run', err.message));
      } finally {
        run.disabled = false;
        output.removeAttribute('aria-busy');
      }
    });

    for (const radio of modes) radio.addEventListener('change', showMode);
    showMode();
  }

  // ---- start -------------------------------------------------------------------

  setUpConsole();
  setUpPerf();
  const refresh = document.getElementById('info-refresh');
  if (refresh) refresh.addEventListener('click', () => { refreshInfo(); refreshDatabases(); });
  refreshInfo();
  refreshDatabases();
})();
