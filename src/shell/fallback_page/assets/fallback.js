// Shown only when the program was built before the page: names the program and its version.
const root = document.getElementById('root');
const main = document.createElement('main');
const title = document.createElement('h1');
title.textContent = 'Pocavel';
const line = document.createElement('p');
line.textContent = 'The page has not been built yet.';
main.append(title, line);
root.append(main);

const bridge = window.__POCAVEL__;
const token = new URLSearchParams(location.search).get('token');
const version = bridge
  ? bridge.invoke('shell:version', {})
  : token
    ? fetch('/api/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Pocavel-Token': token },
        body: JSON.stringify({ cmd: 'shell:version', args: {} }),
      })
        .then((r) => r.json())
        .then((b) => b.ok)
    : Promise.reject(new Error('no bridge'));
version.then(
  (v) => {
    const p = document.createElement('p');
    p.textContent = `v${v}`;
    main.append(p);
  },
  () => {},
);
