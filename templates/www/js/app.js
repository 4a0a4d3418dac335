// @ts-check
// The application's script. The quorvel object and its services (quorvel.device,
// quorvel.file, quorvel.sqlite, …) are declared in ../types: editors complete them from
// jsconfig.json, and `tsc -p jsconfig.json` checks this file against them.
(async function () {
    await quorvel.ready();
    const status = /** @type {HTMLElement} */ (document.getElementById('status'));
    try {
        const device = await quorvel.device.getInfo();
        status.textContent = 'Running on ' + device.model + ', system ' + device.version;
        status.className = 'ready';
        quorvel.console.write('LOG', document.title + ' is ready on ' + device.model);
    } catch (error) {
        status.textContent = 'The device service failed: ' + error;
    }
})();
