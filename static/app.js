// The main page's behaviour: the command console (history, run, abandon, copy, clear), the
// backend status in the header and over the tiles, the server-info panel, the database
// list and the performance form. Every URL is the page's base path (data-base-path on
// <body>) followed by the route, so the UI works behind a proxy under a prefix. Texts from
// the server are put into the page as text; only the command card, which the server builds
// with its texts escaped, is HTML.
(function () {
  'use strict';

  const body = document.body;
  const base = body.dataset.basePath || '';
  const HISTORY_KEY = 'quarn-redis-ui.history';
  const DRAFT_KEY = 'quarn-redis-ui.draft'; // the console's text across a login (per tab)
  const HISTORY_LIMIT = 200;
  const REFRESH_MS = 10000; // info and databases, while the page is visible
  const RETRY_MS = 5000; // the same while the backend is unavailable
  const STALLED_MAX_MS = 60000; // the longest wait between tries at a stalled backend
  const REFRESH_TIMEOUT_MS = 8000; // a refresh unanswered by then means a stalled backend
  const PENDING_DELAY_MS = 300; // a command running longer than this shows its progress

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
      icon(kind === 'danger' ? 'exclamation-octagon' : kind === 'warning' ? 'hourglass-split' : 'info-circle'),
      el('div', { class: 'text-break' }, title ? el('strong', { class: 'd-block', text: title }) : null,
        text ? el('span', { class: 'font-monospace small', text: text }) : null));
  }

  function announce(text) {
    const status = document.getElementById('live-status');
    if (status) status.textContent = text;
  }

  // Milliseconds as people read them: 12 ms, 3.4 s, 2 min 5 s.
  function duration(ms) {
    if (ms < 1000) return Math.max(0, Math.round(ms)) + ' ms';
    if (ms < 60000) return (ms / 1000).toFixed(1) + ' s';
    const s = Math.floor(ms / 1000);
    return Math.floor(s / 60) + ' min ' + (s % 60) + ' s';
  }

  // A running time, ticking in tenths: 0.4 s, 12.3 s, 2 min 5 s.
  function runningTime(ms) {
    return ms < 60000 ? (ms / 1000).toFixed(1) + ' s' : duration(ms);
  }

  function clock(date) {
    return date.toLocaleTimeString();
  }

  // A text with break opportunities after the given characters, so long INFO keys and
  // values wrap at their word boundaries instead of in the middle of a word.
  function breakable(text, after) {
    const parts = [];
    let from = 0;
    for (let i = 0; i < text.length; i++) {
      if (after.includes(text[i]) && i + 1 < text.length) {
        parts.push(text.slice(from, i + 1), el('wbr'));
        from = i + 1;
      }
    }
    parts.push(text.slice(from));
    return parts;
  }

  class SessionEnded extends Error {}
  class Unanswered extends Error {} // no answer within the time allowed
  class Unreachable extends Error {} // the request failed on its way (network, program down)

  // Leaving for the login page: what the console holds is kept for after the login, and
  // the login page says why it is shown.
  let leaving = false;
  let keepDraft = () => {};
  function sessionEnded() {
    if (leaving) return;
    leaving = true;
    keepDraft();
    window.location.assign(base + '/login?session=ended');
  }

  // fetch under the base path. A 401 means the session is gone. With options.timeout the
  // request is given up after that many milliseconds (Unanswered); options.signal lets the
  // caller give it up (an AbortError).
  async function call(path, options) {
    const opts = Object.assign({ credentials: 'same-origin' }, options);
    let timer = null;
    let timedOut = false;
    if (opts.timeout) {
      const controller = new AbortController();
      timer = setTimeout(() => {
        timedOut = true;
        controller.abort();
      }, opts.timeout);
      opts.signal = controller.signal;
    }
    delete opts.timeout;
    try {
      const response = await fetch(base + path, opts);
      if (response.status === 401) {
        // Later, so that the caller can first put back what it was sending.
        setTimeout(sessionEnded, 0);
        throw new SessionEnded('Not authenticated');
      }
      return { response, text: await response.text() };
    } catch (err) {
      if (timedOut) throw new Unanswered('No answer within ' + duration(options.timeout));
      if (err instanceof TypeError) throw new Unreachable('The UI server cannot be reached: ' + err.message);
      throw err;
    } finally {
      clearTimeout(timer);
    }
  }

  async function callJson(path, options) {
    const { response, text } = await call(path, options);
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

  function storage(kind) {
    try {
      return window[kind];
    } catch (err) {
      return null; // storage disabled
    }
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

  // ---- backend status: the header badge and the line over the tiles -------------

  const STATE_TEXT = {
    unknown: 'Connecting…',
    error: 'Backend unreachable',
    stalled: 'Backend not answering',
    offline: 'Connection lost',
  };

  const backend = {
    state: 'unknown', // ok, error (the backend call failed), stalled, offline
    detail: '',
    summary: '', // "Redis 7.0.15 · standalone · master" from the last good answer
    lastGood: null, // when the figures on the page were last true
    stalls: 0, // refreshes in a row that the backend left unanswered
  };

  // The wait before the next refresh. A stalled backend is tried at growing intervals:
  // each unanswered try leaves a call waiting in the program until the backend answers.
  function refreshDelay() {
    if (backend.state === 'ok') return REFRESH_MS;
    if (backend.state === 'stalled') return Math.min(RETRY_MS * 2 ** backend.stalls, STALLED_MAX_MS);
    return RETRY_MS;
  }

  function setBackendState(state, detail) {
    backend.state = state;
    backend.detail = detail || '';
    backend.stalls = state === 'stalled' ? backend.stalls + 1 : 0;
    if (state === 'ok') backend.lastGood = new Date();
    const badge = document.getElementById('server-badge');
    if (badge) {
      badge.dataset.state = state;
      badge.querySelector('.badge-text').textContent =
        state === 'ok' ? backend.summary || 'Connected' : STATE_TEXT[state];
      badge.title = state === 'ok' ? 'The backend answers' : backend.detail;
    }
    const stats = document.getElementById('stats');
    if (stats) stats.classList.toggle('is-stale', state !== 'ok');
    const line = document.getElementById('stats-status');
    if (!line) return;
    line.hidden = state === 'ok' || state === 'unknown';
    line.dataset.state = state;
    if (line.hidden) return;
    const parts = [STATE_TEXT[state] + '.'];
    if (backend.lastGood) parts.push('Figures from ' + clock(backend.lastGood) + '.');
    parts.push('Next try at ' + clock(new Date(Date.now() + refreshDelay())) + '.');
    document.getElementById('stats-status-text').textContent = parts.join(' ');
  }

  // The kind of failure an error text of the backend call stands for.
  function stateOf(err) {
    if (err instanceof Unanswered) return 'stalled';
    if (err instanceof Unreachable) return 'offline';
    return 'error';
  }

  // ---- refreshing the panels ----------------------------------------------------

  // Info and databases are refreshed together: after each command, on the refresh button,
  // and every REFRESH_MS (RETRY_MS while the backend is unavailable) while the page is
  // visible. A refresh asked for while one runs is made once that one ends.
  const refresher = {
    timer: null,
    running: false,
    again: false,
    last: 0,
    async run() {
      if (leaving) return;
      if (this.running) {
        this.again = true;
        return;
      }
      this.running = true;
      clearTimeout(this.timer);
      try {
        await Promise.all([refreshInfo(), refreshDatabases()]);
      } finally {
        this.running = false;
        this.last = Date.now();
        if (this.again) {
          this.again = false;
          this.run();
        } else {
          this.schedule();
        }
      }
    },
    schedule() {
      clearTimeout(this.timer);
      if (leaving || document.visibilityState === 'hidden') return;
      this.timer = setTimeout(() => this.run(), refreshDelay());
    },
  };

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') {
      clearTimeout(refresher.timer);
    } else if (Date.now() - refresher.last >= REFRESH_MS) {
      refresher.run();
    } else {
      refresher.schedule();
    }
  });

  // ---- console ------------------------------------------------------------------

  function setUpConsole() {
    const form = document.getElementById('console-form');
    if (!form) return;
    const input = document.getElementById('command');
    const results = document.getElementById('results');
    const empty = document.getElementById('results-empty');
    const clear = document.getElementById('results-clear');
    const running = []; // commands waiting for their answer, oldest first
    let position = null; // index into the history while browsing it; null: editing a draft
    let draft = '';

    function fit() {
      input.style.height = 'auto';
      input.style.height = Math.min(input.scrollHeight, 320) + 'px';
    }

    function showEmptyState() {
      const cards = [...results.children];
      empty.hidden = cards.some((card) => !card.hidden);
      clear.disabled = !cards.some((card) => !card.classList.contains('result-pending'));
      if (running.length) form.setAttribute('aria-busy', 'true');
      else form.removeAttribute('aria-busy');
    }

    function setValue(text) {
      input.value = text;
      fit();
      input.setSelectionRange(text.length, text.length);
    }

    // A command that did not reach the backend comes back into an empty input.
    function putBack(command) {
      if (input.value.trim()) return;
      position = null;
      setValue(command);
    }

    keepDraft = () => {
      const store = storage('sessionStorage');
      try {
        if (store && input.value.trim()) store.setItem(DRAFT_KEY, input.value);
      } catch (err) {
        // Storage full or disabled: the text cannot be kept.
      }
    };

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

    function decorate(card, command, started, roundTrip) {
      const cardBody = card.querySelector('.card-body');
      const pre = card.querySelector('pre');
      if (!cardBody || !pre) return;
      // The badge is the backend's own figure in whole milliseconds; the round trip
      // measured here stands beside it.
      const badge = card.querySelector('.card-header .badge');
      if (badge && roundTrip !== undefined) {
        badge.title = 'Time the backend reported';
        badge.before(el('span', { class: 'visually-hidden', text: 'Backend time ' }));
        badge.after(el('span', { class: 'float-end round-trip', title: 'Round trip measured in this browser' },
          icon('arrow-left-right'), el('span', { class: 'visually-hidden', text: 'Round trip ' }),
          duration(roundTrip)));
      }
      const tools = el('div', { class: 'result-tools' },
        el('time', { class: 'text-body-secondary small', datetime: started.toISOString(),
          text: clock(started) }));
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

    // A card made here, in the look of the server's cards, for outcomes the server could
    // not report: a command not delivered, or one abandoned before its answer came.
    function localCard(kind, label, command, message) {
      return el('div', { class: 'card result-item result-local ' + kind },
        el('div', { class: 'card-header bg-warning bg-opacity-10 border-warning' },
          el('h6', { class: 'mb-0 text-warning-emphasis' },
            icon(kind === 'result-abandoned' ? 'slash-circle' : 'wifi-off'), ' ' + label)),
        el('div', { class: 'card-body' },
          el('small', { class: 'text-muted d-block', text: 'Command' }),
          el('code', { class: 'font-monospace text-primary', text: command }),
          el('hr', { class: 'my-2' }),
          el('small', { class: 'text-muted d-block', text: 'Result' }),
          el('pre', { class: 'mb-0', text: message })));
    }

    // The card of a command still under way: hidden for its first moment, then shown with
    // the running time and a button that stops waiting for it.
    function pendingCard(run) {
      const time = el('span', { class: 'pending-time', text: '0.0 s' });
      const abandon = el('button', { type: 'button', class: 'btn btn-sm btn-outline-secondary abandon',
        title: 'Stop waiting for this command (Esc). It may still run on the server.',
        'aria-keyshortcuts': 'Escape' }, icon('x-circle'), el('span', { class: 'ms-1', text: 'Abandon' }));
      abandon.addEventListener('click', () => {
        abandonRun(run);
        input.focus(); // the button goes with its card
      });
      const card = el('div', { class: 'card result-item result-pending', hidden: true },
        el('div', { class: 'card-header bg-secondary bg-opacity-10 border-secondary' },
          el('div', { class: 'pending-head' },
            el('h6', { class: 'mb-0' },
              el('span', { class: 'spinner-border spinner-border-sm me-2', 'aria-hidden': 'true' }), 'Running'),
            time, abandon)),
        el('div', { class: 'card-body' },
          el('small', { class: 'text-muted d-block', text: 'Command' }),
          el('code', { class: 'font-monospace text-primary', text: run.command.trim() })));
      run.tick = () => {
        time.textContent = runningTime(performance.now() - run.started);
      };
      return card;
    }

    function abandonRun(run) {
      if (run.done) return;
      run.abandoned = true;
      run.controller.abort();
    }

    // Runs one command. Commands may run side by side (each has its own request and its
    // own backend connection); each keeps its place among the cards, in order of sending.
    async function execute(command) {
      const run = { command, controller: new AbortController(), started: performance.now(),
        at: new Date(), abandoned: false, done: false };
      const slot = pendingCard(run);
      results.prepend(slot);
      running.push(run);
      showEmptyState();
      let ticker = null;
      const reveal = setTimeout(() => {
        slot.hidden = false;
        run.tick();
        ticker = setInterval(run.tick, 100);
        showEmptyState();
        announce('Running ' + command.trim());
      }, PENDING_DELAY_MS);

      function place(card, roundTrip) {
        slot.replaceWith(card);
        decorate(card, command, run.at, roundTrip);
      }

      try {
        const { response, text } = await call('/api/command', {
          method: 'POST',
          body: new URLSearchParams({ command: command }),
          signal: run.controller.signal,
        });
        const roundTrip = performance.now() - run.started;
        const holder = document.createElement('div');
        if (response.ok) holder.innerHTML = text; // the server escapes the command and the result
        const card = holder.firstElementChild;
        if (card) {
          place(card, roundTrip);
          const label = card.querySelector('.card-header h6');
          announce('Command finished: ' + (label ? label.textContent.trim() : ''));
        } else {
          place(localCard('result-undelivered', 'Not delivered', command.trim(),
            'HTTP ' + response.status + ': ' + text));
          announce('The command was not run');
        }
        refresher.run();
      } catch (err) {
        if (run.abandoned) {
          const waited = duration(performance.now() - run.started);
          place(localCard('result-abandoned', 'Abandoned', command.trim(), 'Stopped waiting after ' +
            waited + '. The command may still run on the server; its answer will not be shown.'));
          announce('Command abandoned');
        } else if (err instanceof SessionEnded) {
          slot.remove();
          putBack(command);
        } else {
          place(localCard('result-undelivered', 'Not delivered', command.trim(), String(err.message || err)));
          putBack(command);
          announce('The command was not run');
        }
      } finally {
        run.done = true;
        clearTimeout(reveal);
        clearInterval(ticker);
        running.splice(running.indexOf(run), 1);
        showEmptyState();
      }
    }

    // The input is emptied as the command leaves; what is typed while it runs stays.
    function submit() {
      const command = input.value;
      if (!command.trim()) return;
      history.add(command);
      position = null;
      draft = '';
      setValue('');
      execute(command);
    }

    form.addEventListener('submit', (event) => {
      event.preventDefault();
      submit();
      input.focus();
    });

    input.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      if (event.key === 'Enter' && !event.shiftKey) {
        event.preventDefault();
        submit();
        return;
      }
      if (event.key === 'Escape' && running.length) {
        event.preventDefault();
        abandonRun(running[running.length - 1]);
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
      for (const card of [...results.children]) {
        if (!card.classList.contains('result-pending')) card.remove();
      }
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

    // What the console held when the session ended comes back after the login.
    const store = storage('sessionStorage');
    const kept = store ? store.getItem(DRAFT_KEY) : null;
    if (kept) {
      store.removeItem(DRAFT_KEY);
      setValue(kept);
      announce('Your unsent command is back in the console');
    }

    fit();
    showEmptyState();
  }

  // ---- server info -------------------------------------------------------------

  const SECTION_ORDER = ['server', 'clients', 'memory', 'persistence', 'stats', 'replication',
    'cpu', 'modules', 'errorstats', 'cluster', 'keyspace'];

  // The keys people look for first in each section; the others follow in their order.
  const FIRST_KEYS = {
    server: ['redis_version', 'redis_mode', 'os', 'uptime_in_days', 'uptime_in_seconds', 'tcp_port',
      'process_id', 'config_file', 'executable'],
    clients: ['connected_clients', 'blocked_clients', 'maxclients'],
    memory: ['used_memory_human', 'used_memory_peak_human', 'used_memory_rss_human', 'maxmemory_human',
      'maxmemory_policy', 'mem_fragmentation_ratio'],
    persistence: ['loading', 'rdb_changes_since_last_save', 'rdb_last_bgsave_status', 'rdb_last_save_time',
      'aof_enabled', 'aof_last_write_status'],
    stats: ['instantaneous_ops_per_sec', 'total_commands_processed', 'total_connections_received',
      'keyspace_hits', 'keyspace_misses', 'expired_keys', 'evicted_keys', 'rejected_connections'],
    replication: ['role', 'connected_slaves', 'master_host', 'master_port', 'master_link_status'],
    cpu: ['used_cpu_sys', 'used_cpu_user'],
  };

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

  function withFirstKeysFirst(section) {
    const first = FIRST_KEYS[section.name.toLowerCase()] || [];
    const rank = (key) => {
      const at = first.indexOf(key);
      return at < 0 ? first.length : at;
    };
    const entries = section.entries.map((entry, index) => [entry, index]);
    entries.sort((a, b) => rank(a[0][0]) - rank(b[0][0]) || a[1] - b[1]);
    return { name: section.name, entries: entries.map(([entry]) => entry) };
  }

  // The backend answers INFO either as its text or as an object; both become sections.
  function infoSections(info) {
    if (typeof info === 'string') return parseInfoText(info).map(withFirstKeysFirst);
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
      (rank(a.name) === SECTION_ORDER.length ? a.name.localeCompare(b.name) : 0)).map(withFirstKeysFirst);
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
    const version = findEntry(sections, 'redis_version');
    backend.summary = [version ? 'Redis ' + version : 'Connected', findEntry(sections, 'redis_mode'),
      findEntry(sections, 'role')].filter(Boolean).join(' · ');
  }

  function infoTable(section) {
    return el('table', { class: 'table table-sm table-hover mb-0 info-table' },
      el('caption', { class: 'visually-hidden', text: section.name }),
      el('tbody', {}, ...section.entries.map(([key, value]) =>
        el('tr', {}, el('th', { scope: 'row', class: 'font-monospace' }, ...breakable(key, '_')),
          el('td', { class: 'font-monospace' }, ...breakable(value, '/_,.-'))))));
  }

  function renderInfo(info) {
    const panel = document.getElementById('info-body');
    const sections = infoSections(info);
    renderStats(sections);
    // With the same sections and keys as shown, only the values change in place, so that
    // a refresh keeps focus, scroll position and open sections.
    const shape = JSON.stringify(sections.map((s) => [s.name, s.entries.map(([k]) => k)]));
    if (panel.dataset.shape === shape) {
      const cells = panel.querySelectorAll('td');
      let at = 0;
      for (const section of sections) {
        for (const [, value] of section.entries) {
          const cell = cells[at++];
          if (cell.textContent !== value) cell.replaceChildren(...breakable(value, '/_,.-'));
        }
      }
    } else {
      // A new shape keeps the sections the user opened; the first load opens the first one.
      const known = panel.querySelectorAll('details.info-section').length > 0;
      const open = new Set([...panel.querySelectorAll('details.info-section[open]')].map((d) => d.dataset.section));
      const scroll = panel.scrollTop;
      panel.replaceChildren(...sections.map((section, index) =>
        el('details', { class: 'info-section', 'data-section': section.name,
          open: known ? open.has(section.name) : index === 0 },
          el('summary', {}, el('span', { class: 'info-name', text: section.name }),
            el('span', { class: 'badge rounded-pill text-bg-light border', text: section.entries.length })),
          el('div', { class: 'table-responsive' }, infoTable(section)))));
      panel.scrollTop = scroll;
      panel.dataset.shape = shape;
    }
    const updated = document.getElementById('info-updated');
    if (updated) updated.textContent = 'Updated ' + clock(new Date());
  }

  function showPanelError(panel, title, text) {
    delete panel.dataset.shape;
    const updated = panel.id === 'info-body' ? document.getElementById('info-updated') : null;
    if (updated) updated.textContent = backend.lastGood ? 'Last answered ' + clock(backend.lastGood) : '';
    panel.replaceChildren(alertBox(text instanceof Unanswered ? 'warning' : 'danger', title,
      text instanceof Error ? text.message : text));
  }

  async function refreshInfo() {
    const panel = document.getElementById('info-body');
    if (!panel) return;
    panel.setAttribute('aria-busy', 'true');
    try {
      const info = await callJson('/api/info', { timeout: REFRESH_TIMEOUT_MS });
      if (info && typeof info === 'object' && !Array.isArray(info) && info.status === 'error' &&
          typeof info.error === 'string') {
        showPanelError(panel, 'The server information is not available', info.error);
        setBackendState('error', info.error);
        return;
      }
      renderInfo(info);
      setBackendState('ok');
    } catch (err) {
      if (err instanceof SessionEnded) return;
      showPanelError(panel, err instanceof Unanswered ? 'The backend is not answering'
        : 'The server information is not available', err);
      setBackendState(stateOf(err), err.message);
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
      row.keys !== undefined ? el('span', { class: 'badge rounded-pill db-keys' + (row.keys ? ' has-keys' : ''),
        text: plural(row.keys, 'key', 'keys') }) : null);
  }

  function renderDatabases(answer) {
    const panel = document.getElementById('databases-body');
    if (answer && typeof answer === 'object' && typeof answer.error === 'string') {
      showPanelError(panel, 'The database list is not available', answer.error);
      return;
    }
    const list = Array.isArray(answer) ? answer
      : answer && Array.isArray(answer.databases) ? answer.databases : null;
    // An unchanged list is left alone, so that an open list of empty databases stays open.
    const shape = JSON.stringify(list ? list.map(databaseRow) : answer);
    if (panel.dataset.shape === shape) return;
    panel.dataset.shape = shape;
    if (!list) {
      panel.replaceChildren(el('pre', { class: 'small mb-0', text: JSON.stringify(answer, null, 2) }));
      return;
    }
    const wasOpen = panel.querySelector('details.idle-databases[open]') !== null;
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
      parts.push(el('details', { class: 'idle-databases', open: wasOpen },
        el('summary', { class: 'small text-body-secondary', text: plural(idle.length, 'empty database', 'empty databases') }),
        el('ul', { class: 'list-group list-group-flush' }, ...idle.map(databaseItem))));
    }
    panel.replaceChildren(...parts);
  }

  async function refreshDatabases() {
    const panel = document.getElementById('databases-body');
    if (!panel) return;
    try {
      renderDatabases(await callJson('/api/databases', { timeout: REFRESH_TIMEOUT_MS }));
    } catch (err) {
      if (!(err instanceof SessionEnded)) {
        showPanelError(panel, err instanceof Unanswered ? 'The backend is not answering'
          : 'The database list is not available', err);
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
    let current = null; // the run under way: { controller, abandoned }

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

    function progress(started, stop) {
      const time = el('span', { class: 'pending-time', text: '' });
      const tick = () => {
        time.textContent = runningTime(performance.now() - started);
      };
      tick();
      const button = el('button', { type: 'button', class: 'btn btn-sm btn-outline-secondary ms-auto' },
        icon('x-circle'), el('span', { class: 'ms-1', text: 'Abandon' }));
      button.addEventListener('click', stop);
      output.replaceChildren(el('div', { class: 'perf-progress text-body-secondary small' },
        el('span', { class: 'spinner-border spinner-border-sm', 'aria-hidden': 'true' }), 'Running', time, button));
      return setInterval(tick, 100);
    }

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (current || !form.reportValidity()) return;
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
      const started = performance.now();
      const thisRun = { controller: new AbortController(), abandoned: false };
      current = thisRun;
      run.disabled = true;
      output.setAttribute('aria-busy', 'true');
      const ticker = progress(started, () => {
        thisRun.abandoned = true;
        thisRun.controller.abort();
      });
      try {
        const { response, text } = await call(path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(payload),
          signal: thisRun.controller.signal,
        });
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
        if (thisRun.abandoned) {
          output.replaceChildren(alertBox('warning', 'Abandoned', 'Stopped waiting after ' +
            duration(performance.now() - started) + '. The batch may still run on the server.'));
          announce('Performance run abandoned');
        } else if (!(err instanceof SessionEnded)) {
          output.replaceChildren(alertBox('danger', 'The batch was not run', err.message));
        }
      } finally {
        clearInterval(ticker);
        current = null;
        run.disabled = false;
        output.removeAttribute('aria-busy');
      }
    });

    for (const radio of modes) radio.addEventListener('change', showMode);
    showMode();
  }

  // ---- login state -------------------------------------------------------------

  // Any path under /api/ asked without the session cookie is answered 401 exactly when
  // login is required; a path that no route serves costs no backend call. The Log out
  // control stays hidden only when that answer says login is off.
  async function showLogoutWhenLoginIsOn() {
    const form = document.getElementById('logout-form');
    if (!form) return;
    try {
      const response = await fetch(base + '/api/', { credentials: 'omit' });
      form.hidden = response.status === 404;
    } catch (err) {
      form.hidden = false;
    }
  }

  // A page restored by the Back button after a logout must not pass for a live one: its
  // session is checked again, and a 401 leads to the login page.
  window.addEventListener('pageshow', (event) => {
    if (!event.persisted) return;
    leaving = false;
    call('/api/').then(() => refresher.run(), () => {});
  });

  // ---- start -------------------------------------------------------------------

  setUpConsole();
  setUpPerf();
  showLogoutWhenLoginIsOn();
  const refresh = document.getElementById('info-refresh');
  if (refresh) refresh.addEventListener('click', () => refresher.run());
  const retry = document.getElementById('stats-retry');
  if (retry) retry.addEventListener('click', () => refresher.run());
  refresher.run();
})();
