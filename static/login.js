// The login page's notes: why the page is shown when a session ended in the open main
// page (it comes here with ?session=ended), and a way on when this server asks for no
// login at all, where every secret would be refused.
(function () {
  'use strict';

  const base = document.body.dataset.basePath || '';
  const secret = document.getElementById('secret');

  function describeSecretBy(id) {
    const ids = (secret.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
    if (!ids.includes(id)) ids.push(id);
    secret.setAttribute('aria-describedby', ids.join(' '));
  }

  if (new URLSearchParams(window.location.search).get('session') === 'ended' &&
      !document.getElementById('login-error')) {
    document.getElementById('session-note').hidden = false;
    let kept = null;
    try {
      kept = window.sessionStorage.getItem('quarn-redis-ui.draft');
    } catch (err) {
      // storage disabled: nothing was kept
    }
    document.getElementById('session-note-draft').hidden = !kept;
    describeSecretBy('session-note');
  }

  // Any path under /api/ asked without the session cookie is answered 401 exactly when
  // login is required; 404 says it is not.
  fetch(base + '/api/', { credentials: 'omit' }).then((response) => {
    if (response.status !== 404) return;
    document.getElementById('session-note').hidden = true;
    document.getElementById('login-off-note').hidden = false;
    document.getElementById('login-off-link').hidden = false;
    for (const id of ['login-form', 'login-lead', 'login-foot']) document.getElementById(id).hidden = true;
    const error = document.getElementById('login-error');
    if (error) error.remove();
    document.getElementById('login-off-link').focus();
  }, () => {});
})();
