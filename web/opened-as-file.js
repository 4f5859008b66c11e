// Opened from the disk (a file: address), the browser runs none of the page's modules and cannot load
// its converter: the page says how to serve it instead of waiting for ever. A classic script, as
// those still run there.
if (location.protocol === 'file:') {
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status');
    status.className = 'status error';
    const command = document.createElement('code');
    command.textContent = 'python3 -m http.server';
    status.replaceChildren('This page cannot convert when it is opened as a file. Serve its folder instead: ' +
      'in a terminal there, run ', command, ' and open http://localhost:8000 (README.txt says more).');
    for (const id of ['choose-files', 'choose-folder', 'convert-in-place']) document.getElementById(id).disabled = true;
    document.body.dataset.openedAsFile = 'true';
  });
}
