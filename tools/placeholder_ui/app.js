// Stand-in page until the real UI is built: shows that the bridge answers.
const bridge = window.__KELVANE_BRIDGE__;
const status = document.getElementById('status');
if (!bridge) {
  status.textContent = 'No native bridge';
} else {
  bridge.invoke('plugin:app|version').then(
    (version) => { status.textContent = `Version ${version} on ${bridge.os.platform}`; },
    (error) => { status.textContent = `Bridge error: ${error}`; },
  );
}
