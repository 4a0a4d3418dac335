// A page that uses every call of the service APIs; it must type-check under --strict.

async function everyCall(): Promise<void> {
    await quorvel.ready();
    quorvel.answerTimeout = 5000;
    quorvel.exec((info: unknown) => console.log(info), null, 'Device', 'getDeviceInfo', []);
    document.addEventListener('pause', () => quorvel.console.write('LOG', 'paused'));
    document.addEventListener('deviceready', () => undefined);
    window.handleOpenURL = (url: string) => console.log(url.length);

    const info: QuorvelDeviceInfo = await quorvel.device.getInfo();
    quorvel.console.write('WARN', info.model);
    quorvel.console.write('AUDIT', { uuid: info.uuid });
    quorvel.console.mirror();

    const fs = await quorvel.file.requestFileSystem(quorvel.file.PERSISTENT, 0);
    const roots: QuorvelDirectoryEntry[] = await quorvel.file.requestAllFileSystems();
    const paths = await quorvel.file.requestAllPaths();
    const folder = await fs.root.getDirectory('notes', { create: true });
    const note = await folder.getFile('a.txt', { create: true, exclusive: false });
    const written: number = await note.write('hello');
    await note.write(new Uint8Array([1, 2, 3]), { position: written });
    const text: string = await note.readAsText({ encoding: 'UTF-8', start: 0, end: 5 });
    const url: string = await note.readAsDataURL();
    const bytes: ArrayBuffer = await note.readAsArrayBuffer({ start: 1 });
    const binary: string = await note.readAsBinaryString();
    const metadata = await note.file();
    const modified: Date | undefined = (await note.getMetadata()).lastModifiedDate;
    await note.setMetadata({ 'com.apple.MobileBackup': 1 });
    await note.truncate(2);
    const copy = await note.copyTo(folder, 'b.txt');
    await copy.moveTo(roots[0]);
    await note.moveTo(paths.documentsDirectory, 'c.txt');
    const parent: QuorvelDirectoryEntry = await note.getParent();
    const entries = await parent.readEntries();
    for (const entry of entries) if (entry.isFile) await entry.readAsText();
    const again = await quorvel.file.resolve(note.toURL());
    const local: string = await quorvel.file.getLocalPath(again);
    const free: number = await quorvel.file.getFreeDiskSpace();
    const exists: boolean = (await quorvel.file.testFileExists(local)) && (await quorvel.file.testDirectoryExists('/'));
    await note.remove();
    await folder.removeRecursively();
    console.log(text, url, bytes.byteLength, binary, metadata.size, modified, free, exists, note.nativeURL);
    try {
        await fs.root.getFile('missing');
    } catch (e) {
        if (e instanceof quorvel.FileError && e.code === quorvel.FileError.NOT_FOUND_ERR) console.log(e.codeName);
        if (e instanceof quorvel.ServiceUnavailableError) console.log(e.service);
    }

    const download = quorvel.transfer.download({ source: 'https://example.org/a', target: note, headers: { A: 'b' } });
    download.onprogress = (p: QuorvelProgress) => console.log(p.lengthComputable ? p.loaded / p.total : p.loaded);
    const saved: QuorvelFileEntry = await download.result;
    const upload = quorvel.transfer.upload({
        source: saved, server: 'https://example.org/u', fileKey: 'f', fileName: 'a', mimeType: 'text/plain',
        params: { note: 'x', n: 1 }, trustAllHosts: false, chunkedMode: true, httpMethod: 'PUT', id: 'u1',
        onprogress: (p) => console.log(p.loaded),
    });
    upload.abort();
    try {
        const done: QuorvelUploadResult = await upload.result;
        console.log(done.responseCode, done.bytesSent, done.headers['Content-Type'], done.response);
    } catch (e) {
        if (e instanceof quorvel.FileTransferError) console.log(e.code === quorvel.FileTransferError.TransferAbortError, e.http_status, e.body);
    }

    const db = await quorvel.sqlite.open({ name: 'a.db', location: 'nosync', createFromResource: true });
    const result: QuorvelSqlResult = await db.executeSql('SELECT ? AS x', [1], { background: false });
    console.log(result.rows[0]['x'], result.rowsAffected, result.insertId);
    const outcomes = await db.executeBatch(['CREATE TABLE IF NOT EXISTS t (x)', { sql: 'INSERT INTO t VALUES (?)', params: [null] }]);
    for (const outcome of outcomes) {
        if (outcome instanceof quorvel.SQLError) console.log(outcome.code === quorvel.SQLError.SYNTAX_ERR);
        else console.log(outcome.rows.length);
    }
    await db.close();
    await quorvel.sqlite.deleteDatabase({ name: 'a.db' });

    const position: QuorvelPosition = await quorvel.geolocation.getCurrentPosition({ enableHighAccuracy: true, timeout: 1000 });
    console.log(position.coords.latitude, position.coords.speed, position.timestamp);
    const watch = quorvel.geolocation.watchPosition((p) => console.log(p.coords.accuracy), (e) => {
        if (e.code === quorvel.PositionError.PERMISSION_DENIED) console.log(e.message);
    }, { enableHighAccuracy: false });
    watch.clearWatch();
    quorvel.geolocation.clearWatch(watch.id);
    quorvel.geolocation.stop();

    const asset = await quorvel.file.resolve('assets-library://asset/asset.JPG?id=1&ext=JPG');
    if (asset instanceof quorvel.file.FileEntry && asset.filesystemName === quorvel.file.ASSETS_LIBRARY) {
        const photo: ArrayBuffer = await asset.readAsArrayBuffer({ start: 0, end: 16 });
        console.log(photo.byteLength, (await asset.file()).type, (await asset.copyTo(fs.root, 'photo.jpg')).toURL());
    }

    const browser = quorvel.inAppBrowser.open('https://example.org/', '_blank', { location: false, hidden: true, toolbarposition: 'top' });
    const onStop = (event: { url: string }) => console.log('stopped at ' + event.url);
    browser.addEventListener('loadstop', onStop);
    browser.addEventListener('loaderror', (event) => console.log(event.code, event.message));
    browser.addEventListener('exit', (event) => console.log(event.type));
    browser.removeEventListener('loadstop', onStop);
    await browser.opened;
    browser.show();
    const values: unknown[] = await browser.executeScript({ code: 'document.title' });
    await browser.executeScript({ file: 'https://example.org/a.js' });
    await browser.insertCSS({ code: 'body { color: red }' });
    browser.close();
    quorvel.inAppBrowser.open('https://example.org/', '_system', 'location=no');
    quorvel.inAppBrowser.open('page.html');
    console.log(values.length, browser instanceof Object, quorvel.InAppBrowserError.name);

    quorvel.keyboard.disableScroll(true);
    quorvel.keyboard.hideKeyboardAccessoryBar(false);
    quorvel.keyboard.close();
    quorvel.keyboard.show();
    const onShow = (event: { keyboardHeight: number }) => console.log(event.keyboardHeight, quorvel.keyboard.isVisible);
    quorvel.keyboard.addEventListener('show', onShow);
    quorvel.keyboard.addEventListener('hide', () => console.log('hidden'));
    quorvel.keyboard.removeEventListener('show', onShow);
    window.addEventListener('native.keyboardshow', (event) => console.log(event.keyboardHeight));

    const turned: QuorvelOrientationAnswer = await quorvel.screenOrientation.lock('landscape-primary');
    console.log(turned.device === 'portait', quorvel.screenOrientation.locked, quorvel.screenOrientation.shouldRotateToOrientation(90));
    await quorvel.screenOrientation.unlock();

    const cam = quorvel.camera;
    const picture: string | null = await cam.getPicture({
        quality: 80, destinationType: cam.DestinationType.DATA_URL, sourceType: cam.PictureSourceType.PHOTOLIBRARY,
        targetWidth: 640, targetHeight: 480, encodingType: cam.EncodingType.PNG, mediaType: cam.MediaType.ALLMEDIA,
        allowEdit: true, correctOrientation: true, saveToPhotoAlbum: false, cameraDirection: cam.Direction.FRONT,
        popoverOptions: { x: 10, y: 20, width: 100, height: 40, arrowDir: cam.PopoverArrowDirection.ARROW_UP },
    });
    try {
        await cam.getPicture();
    } catch (e) {
        if (e instanceof quorvel.CameraError && e.code === quorvel.CameraError.NO_CAMERA) console.log(e.codeName);
        if (e instanceof quorvel.CameraError && e.codeName === 'IN_PROGRESS') console.log(quorvel.CameraError.IN_PROGRESS);
    }
    cam.repositionPopover({ x: 0, arrowDir: cam.PopoverArrowDirection.ARROW_ANY });
    cam.repositionPopover();
    await cam.cleanup();
    console.log(picture === null ? 'no library URL' : picture.length);

    const picked: QuorvelPickedPhoto[] = await quorvel.imagePicker.getPictures({
        maximumImagesCount: 3, width: 800, height: 0, quality: 80, selectedImages: 'asset/asset.JPG?id=1&ext=JPG',
    });
    const again2 = await quorvel.imagePicker.getPictures({ maximumImagesCount: -1, quality: 50, selectedImages: picked });
    await quorvel.imagePicker.getPictures({ selectedImages: picked.map((p) => p.libraryURL) });
    for (const photo of again2) console.log(photo.libraryURL, (await quorvel.file.resolve(photo.fileURL)).name);
    try {
        await quorvel.imagePicker.getPictures({ maximumImagesCount: 1 });
    } catch (e) {
        if (e instanceof quorvel.ImagePickerError && e.code === quorvel.ImagePickerError.IN_PROGRESS) console.log(e.codeName);
    }

    const clips: QuorvelMediaFile[] = await quorvel.capture.captureAudio({ duration: 5 });
    const clip = clips[0];
    console.log(clip.name, clip.fullPath, clip.localURL, clip.type, clip.size, clip.lastModifiedDate);
    const clipFormat: QuorvelMediaFormatData = await clip.getFormatData();
    console.log(clipFormat.duration, clipFormat.bitrate, clipFormat.codecs);
    await quorvel.capture.captureAudio();
    const shots = await quorvel.capture.captureImage();
    const videos = await quorvel.capture.captureVideo({ duration: 10 });
    const format = await quorvel.capture.getFormatData(videos[0].fullPath, 'video/mp4');
    await quorvel.capture.getFormatData(shots[0]);
    console.log(format.width, format.height, shots[0] instanceof quorvel.capture.MediaFile);
    try {
        await quorvel.capture.captureVideo();
    } catch (e) {
        if (e instanceof quorvel.CaptureError && e.code === quorvel.CaptureError.CAPTURE_NOT_SUPPORTED) console.log(e.codeName);
    }
    const modes: QuorvelCaptureModes = await quorvel.capture.getSupportedModes();
    console.log(modes.image === null, modes.audio?.length, quorvel.capture.supportedImageModes.map((m) => m.type));
    console.log(quorvel.capture.supportedVideoModes.length, quorvel.capture.supportedAudioModes.length);
}

everyCall().catch((e: unknown) => console.error(e));
