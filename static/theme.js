// Follows the browser's light or dark preference; loaded in <head> so the page is
// painted in the right colours from the start.
(function () {
  'use strict';
  var query = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  function apply() {
    document.documentElement.setAttribute('data-bs-theme', query && query.matches ? 'dark' : 'light');
  }
  apply();
  if (query && query.addEventListener) query.addEventListener('change', apply);
})();
