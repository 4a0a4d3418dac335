// Calls that must not type-check: each line marked "expect-error" has to fail, no other line may.

async function wrongCalls(): Promise<void> {
    const fs = await quorvel.file.requestFileSystem(quorvel.file.PERSISTENT);
    await fs.root.getFile(42);  // expect-error: a path is text
    const n: string = await fs.root.getFile('a').then((f) => f.write('x'));  // expect-error: write answers a number
    quorvel.transfer.download({ source: 'https://example.org/a' });  // expect-error: target is required
    await quorvel.sqlite.open({ name: 'a.db', location: 'sdcard' });  // expect-error: no such location
    const rows: number = (await (await quorvel.sqlite.open({ name: 'a.db' })).executeSql('SELECT 1')).rows;  // expect-error
    quorvel.geolocation.watchPosition({ enableHighAccuracy: true });  // expect-error: the handler comes first
    await quorvel.device.getInfo('again');  // expect-error: no arguments
    quorvel.inAppBrowser.open('https://example.org/').addEventListener('loadend', () => undefined);  // expect-error: no such event
    await quorvel.inAppBrowser.open('a.html').executeScript({ code: 'x', file: 'a.js' });  // expect-error: code or file, not both
    quorvel.inAppBrowser.open('a.html', '_blank', { hidden: 'yes' });  // expect-error: hidden is a boolean
    quorvel.keyboard.disableScroll();  // expect-error: the flag is required
    await quorvel.screenOrientation.lock('sideways');  // expect-error: no such orientation
    await quorvel.camera.getPicture({ destinationType: 3 });  // expect-error: no such destination
    await quorvel.camera.getPicture({ allowEdit: 'yes' });  // expect-error: allowEdit is a boolean
    await quorvel.imagePicker.getPictures({ maximumImagesCount: '3' });  // expect-error: the limit is a number
    const first: string = (await quorvel.imagePicker.getPictures({ maximumImagesCount: 1 }))[0];  // expect-error: pairs, not texts
    await quorvel.capture.captureVideo({ limit: 2 });  // expect-error: each call captures one file
    await quorvel.capture.getFormatData();  // expect-error: the file is required
    const code: string = (await quorvel.capture.getSupportedModes()).image;  // expect-error: modes, not a text
    console.log(n, first, code);
}

wrongCalls();
