// The page-side service modules (BridgeScript/quorvel/*.js) over the bridge script, run in
// JavaScriptCore: each call queues exactly the command its native action reads, and each kind
// of answer becomes the promise value, subscription call or Error subclass the module promises.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Testing/JscWebView.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"

namespace {

using Platform::JSONSerialization;
using Platform::Testing::JscWebView;
using Platform::Testing::LogCapture;
using Platform::Testing::ScopedManualMainQueue;

// Loads the service modules into a JavaScriptCore view and plays the native side by hand. A page
// call queues a command of the form [callback id, service, action, arguments]; fetch() takes the
// queue, queued() gives the id of a single command, and answer() sends a status and a message back
// under that id. The page records outcomes in its `seen` array, which seen() reads and empties.
// Promise reactions need a further evaluation before they show, and deadlines pass when a test
// advances the manual main queue. The modules are loaded in the order of this list, with "api"
// first.
const char* const kModules[] = {
    "api",    "device",       "console",        "file",     "file-transfer",
    "sqlite", "geolocation",  "in-app-browser", "keyboard", "screen-orientation",
    "camera", "image-picker", "capture"};

// Page helpers: `seen` collects what promises and handlers produced; settle(promise, tag)
// records its value as [tag, "ok", value] or its error as [tag, error class, code, message].
const char* const kPageHelpers = R"(
    var seen = [];
    function errorOf(e) { return [e.name, e.code === undefined ? null : e.code, e.message,
                                  e instanceof quorvel.QuorvelError, e instanceof Error]; }
    function settle(promise, tag) {
        promise.then(function (v) { seen.push([tag, 'ok', v === undefined ? null : v]); },
                     function (e) { seen.push([tag].concat(errorOf(e))); });
    }
    var file = new quorvel.file.FileEntry({isFile: true, isDirectory: false, name: 'a b.txt',
        fullPath: '/d/a b.txt', filesystemName: 'persistent', nativeURL: 'file:///x/d/a%20b.txt'});
    var dir = new quorvel.file.DirectoryEntry({isFile: false, isDirectory: true, name: 'd',
        fullPath: '/d/', filesystemName: 'persistent', nativeURL: 'file:///x/d/'});
    var db = new quorvel.sqlite.Database('a.db');
)";

// Gives each test a fresh page with the modules and helpers loaded, so variables, locks and
// learned service states do not carry over from one test to the next. Within a test they do: what
// one script declares with var is there for the scripts after it.
class ServiceModules : public ::testing::Test {
  protected:
    ServiceModules() {
        view.onNavigation = [](const std::string&) { return false; };
        for (const char* name : kModules) {
            // EXPECT and not ASSERT, because an ASSERT returns from its function with a form that
            // a constructor does not allow. A module that fails to load is named together with the
            // exception it raised.
            EXPECT_TRUE(view.evaluateFile(std::string(QRL_SOURCE_DIR) + "/BridgeScript/quorvel/" +
                                          name + ".js"))
                << name << ": " << view.lastException().value_or("");
        }
        // Has to follow the modules: the helpers build a FileEntry, a DirectoryEntry and a
        // Database as soon as they run.
        view.evaluate(kPageHelpers);
        EXPECT_FALSE(view.lastException()) << *view.lastException();
    }

    std::string js(const std::string& script) { return view.evaluate(script); }
    // The value crosses as JSON text, which has no undefined. That is why the page helpers record
    // null for a promise that gives no value.
    QRLValue json(const std::string& script) { return parse(view.evaluateJSON(script)); }
    static QRLValue parse(const std::string& text) {
        // Text that cannot be read fails the test through EXPECT and yields a null value, so the
        // caller goes on without touching an empty result.
        auto value = JSONSerialization::read(text, false);
        EXPECT_TRUE(value) << text;
        return value ? *value : QRLValue();
    }
    // The commands queued since the last fetch.
    QRLValue fetch() {
        const auto text = view.evaluate("quorvel.require('quorvel/exec').nativeFetchMessages()");
        // An empty queue comes back as empty text, not as "[]". Turning it into an empty array
        // lets tests state "nothing was queued" as a plain comparison.
        return text.empty() ? QRLValue::array() : parse(text);
    }
    // Runs `script`, which queues one command, and gives that command's callback id.
    std::string queued(const std::string& script) {
        js(script);
        QRLValue batch = fetch();
        // The batch holds whatever was queued since the last fetch, so a command left over from an
        // earlier step fails here as well. Fetch first when a script before this one has queued
        // something.
        EXPECT_EQ(batch.size(), 1u) << script;
        // Element 0 of a command is its callback id. An empty batch gives an empty id, which
        // avoids reading past its end after the check above has failed.
        return batch.empty() ? "" : batch[0][0].get<std::string>();
    }
    void answer(const std::string& id, int status, const std::string& message, bool keep = false) {
        // `message` is pasted in as script source, not as a string: a text answer needs its own
        // quotes, as in "\"Database opened\"", while null, numbers and objects stand as they are.
        // `keep` arrives as 0 or 1; with 1 the callback stays registered for further answers, as
        // events, progress and watches need.
        view.evaluate(QRLFormat("quorvel.require('quorvel/exec').nativeCallback('%@',%d,%@,%d)", id,
                                status, message, keep));
    }
    QRLValue seen() {
        QRLValue all = json("seen");
        // Emptying after the read means each call returns the outcomes recorded since the one
        // before, so a test can check its steps one at a time.
        js("seen = []");
        return all;
    }

    // Members are built in the order they are declared and destroyed in reverse: the manual queue
    // and the log capture are in place before the view exists and outlast it.
    ScopedManualMainQueue mainQueue;
    LogCapture log;
    JscWebView view;
};

TEST_F(ServiceModules, EachCallQueuesThePositionalArgumentsOfItsAction) {
    struct Case {
        // Runs in the page's global scope, so a row can leave variables behind. One row opens the
        // browser `b` that the rows after it use, and fetches the open command inside its own
        // script so that show is the single command left.
        const char* call;
        // Evaluating this after the call lets it name what the call made: [w.id, true] reads the
        // id the module gave the watch, and file.toURL() spares the rows from repeating the URL.
        const char* command;  // [service, action, arguments], evaluated after the call
    } cases[] = {
        {"quorvel.device.getInfo()", R"(['Device', 'getDeviceInfo', []])"},
        {"quorvel.console.write('WARN', {a: 1})",
         R"(['Console', 'logLevel', ['WARN', '{"a":1}']])"},
        {"quorvel.file.requestFileSystem(quorvel.file.PERSISTENT, 1024)",
         "['File', 'requestFileSystem', [1, 1024]]"},
        {"quorvel.file.requestAllFileSystems()", "['File', 'requestAllFileSystems', []]"},
        {"quorvel.file.requestAllPaths()", "['File', 'requestAllPaths', []]"},
        {"quorvel.file.resolve(file)",
         "['File', 'resolveLocalFileSystemURI', ['qrlfile://localhost/persistent/d/a%20b.txt']]"},
        {"quorvel.file.getFreeDiskSpace()", "['File', 'getFreeDiskSpace', []]"},
        {"quorvel.file.testFileExists('/x')", "['File', 'testFileExists', ['/x']]"},
        {"quorvel.file.testDirectoryExists('/x')", "['File', 'testDirectoryExists', ['/x']]"},
        {"quorvel.file.getLocalPath(dir)",
         "['File', '_getLocalFilesystemPath', ['qrlfile://localhost/persistent/d/']]"},
        {"file.readAsText()", "['File', 'readAsText', [file.toURL(), 'UTF-8', 0, -1]]"},
        {"file.readAsText({encoding: 'latin1', start: 1, end: 4})",
         "['File', 'readAsText', [file.toURL(), 'latin1', 1, 4]]"},
        {"file.readAsDataURL()", "['File', 'readAsDataURL', [file.toURL(), 0, -1]]"},
        {"file.readAsArrayBuffer({start: 2, end: 5})",
         "['File', 'readAsArrayBuffer', [file.toURL(), 2, 5]]"},
        {"file.readAsBinaryString()", "['File', 'readAsBinaryString', [file.toURL(), 0, -1]]"},
        {"file.write('héllo')", "['File', 'write', [file.toURL(), 'héllo', 0]]"},
        {"file.write(new Uint8Array([1, 2]), {position: 3})",
         "['File', 'write', [file.toURL(), {QRLType: 'ArrayBuffer', data: 'AQI='}, 3]]"},
        {"file.truncate(7)", "['File', 'truncate', [file.toURL(), 7]]"},
        {"file.file()", "['File', 'getFileMetadata', [file.toURL()]]"},
        {"file.setMetadata({a: 1})", "['File', 'setMetadata', [file.toURL(), {a: 1}]]"},
        {"file.getParent()", "['File', 'getParent', [file.toURL()]]"},
        {"file.remove()", "['File', 'remove', [file.toURL()]]"},
        // Without a new name the action gets two arguments: a null third one it refuses.
        {"file.copyTo(dir)",
         "['File', 'copyTo', [file.toURL(), 'qrlfile://localhost/persistent/d/']]"},
        {"file.moveTo('qrlfile://localhost/temporary/', 'n')",
         "['File', 'moveTo', [file.toURL(), 'qrlfile://localhost/temporary/', 'n']]"},
        {"dir.getFile('x.txt')",
         "['File', 'getFile', [dir.toURL(), 'x.txt', {create: false, exclusive: false}]]"},
        {"dir.getDirectory('sub', {create: true})",
         "['File', 'getDirectory', [dir.toURL(), 'sub', {create: true, exclusive: false}]]"},
        {"dir.readEntries()", "['File', 'readEntries', [dir.toURL()]]"},
        {"dir.removeRecursively()", "['File', 'removeRecursively', [dir.toURL()]]"},
        {"quorvel.transfer.download({source: 'http://h/a', target: file, id: 'd1'})",
         "['FileTransfer', 'download', ['http://h/a', file.toURL(), false, 'd1', null]]"},
        {"quorvel.transfer.download({source: 'http://h/a', target: '/abs', trustAllHosts: true, "
         "headers: {A: 'b'}, id: 'd2'})",
         "['FileTransfer', 'download', ['http://h/a', '/abs', true, 'd2', {A: 'b'}]]"},
        {"quorvel.transfer.upload({source: '/tmp/f', server: 'http://h/u', id: 'u1'})",
         "['FileTransfer', 'upload', ['/tmp/f', 'http://h/u', 'file', 'image.jpg', 'image/jpeg', "
         "null, false, true, null, 'u1', 'POST']]"},
        {"quorvel.transfer.upload({source: file, server: 'http://h/u', fileKey: 'k', fileName: "
         "'n', "
         "mimeType: 'text/plain', params: {p: 1}, trustAllHosts: true, chunkedMode: false, "
         "headers: {H: 'v'}, id: 'u2', httpMethod: 'PUT'})",
         "['FileTransfer', 'upload', [file.toURL(), 'http://h/u', 'k', 'n', 'text/plain', {p: 1}, "
         "true, false, {H: 'v'}, 'u2', 'PUT']]"},
        {"quorvel.sqlite.open({name: 'a.db'})",
         "['SQLitePlugin', 'open', [{name: 'a.db', dblocation: 'docs'}]]"},
        // The copy key means "copy" whatever its value: it is sent only when asked for.
        {"quorvel.sqlite.open({name: 'a.db', location: 'nosync', createFromResource: false})",
         "['SQLitePlugin', 'open', [{name: 'a.db', dblocation: 'nosync'}]]"},
        {"quorvel.sqlite.open({name: 'a.db', createFromResource: true})",
         "['SQLitePlugin', 'open', [{name: 'a.db', dblocation: 'docs', createFromResource: "
         "true}]]"},
        {"db.executeSql('SELECT ?', [1])",
         "['SQLitePlugin', 'backgroundExecuteSql', [{dbargs: {dbname: 'a.db'}, ex: {sql: 'SELECT "
         "?', "
         "params: [1]}}]]"},
        {"db.executeSql('SELECT 1', null, {background: false})",
         "['SQLitePlugin', 'executeSql', [{dbargs: {dbname: 'a.db'}, ex: {sql: 'SELECT 1', params: "
         "[]}}]]"},
        {"db.executeBatch(['CREATE TABLE t (x)', {sql: 'INSERT INTO t VALUES (?)', params: [2]}])",
         "['SQLitePlugin', 'backgroundExecuteSqlBatch', [{dbargs: {dbname: 'a.db'}, executes: "
         "[{sql: 'CREATE TABLE t (x)', params: [], qid: 0}, {sql: 'INSERT INTO t VALUES (?)', "
         "params: [2], qid: 1}]}]]"},
        {"db.executeBatch([], {background: false})",
         "['SQLitePlugin', 'executeSqlBatch', [{dbargs: {dbname: 'a.db'}, executes: []}]]"},
        {"db.close()", "['SQLitePlugin', 'close', [{path: 'a.db'}]]"},
        {"quorvel.sqlite.deleteDatabase({name: 'a.db', location: 'libs'})",
         "['SQLitePlugin', 'delete', [{path: 'a.db', dblocation: 'libs'}]]"},
        {"quorvel.geolocation.getCurrentPosition()", "['Geolocation', 'getLocation', [false]]"},
        {"quorvel.geolocation.getCurrentPosition({enableHighAccuracy: true})",
         "['Geolocation', 'getLocation', [true]]"},
        {"var w = quorvel.geolocation.watchPosition(function () {}, null, {enableHighAccuracy: "
         "true})",
         "['Geolocation', 'addWatch', [w.id, true]]"},
        {"quorvel.geolocation.clearWatch('w1')", "['Geolocation', 'clearWatch', ['w1']]"},
        {"quorvel.geolocation.stop()", "['Geolocation', 'stopLocation', []]"},
        // An asset's query names it: it stays in the URL the entry gives.
        {"quorvel.file.resolve(new quorvel.file.FileEntry({isFile: true, name: 'asset.JPG', "
         "fullPath: '/asset/asset.JPG?id=A-1&ext=JPG', filesystemName: 'assets-library'}))",
         "['File', 'resolveLocalFileSystemURI', "
         "['qrlfile://localhost/assets-library/asset/asset.JPG?id=A-1&ext=JPG']]"},
        {"quorvel.file.resolve('assets-library://asset/asset.JPG?id=A-1&ext=JPG')",
         "['File', 'resolveLocalFileSystemURI', "
         "['assets-library://asset/asset.JPG?id=A-1&ext=JPG']]"},
        {"quorvel.inAppBrowser.open('page.html')",
         "['InAppBrowser', 'open', ['page.html', '_self', '']]"},
        {"quorvel.inAppBrowser.open('https://h/', '_blank', {location: false, hidden: true, "
         "closebuttoncaption: 'Done', toolbar: undefined})",
         "['InAppBrowser', 'open', ['https://h/', '_blank', "
         "'location=no,hidden=yes,closebuttoncaption=Done']]"},
        {"quorvel.inAppBrowser.open('https://h/', '_system', 'toolbar=yes')",
         "['InAppBrowser', 'open', ['https://h/', '_system', 'toolbar=yes']]"},
        {"var b = quorvel.inAppBrowser.open('a.html'); quorvel.require('quorvel/exec')"
         ".nativeFetchMessages(); b.show()",
         "['InAppBrowser', 'show', []]"},
        {"b.close()", "['InAppBrowser', 'close', []]"},
        {"b.executeScript({code: 'document.title'})",
         "['InAppBrowser', 'injectScriptCode', ['document.title']]"},
        {"b.executeScript({file: 'x.js'})", "['InAppBrowser', 'injectScriptFile', ['x.js']]"},
        {"b.insertCSS({code: 'p {}'})", "['InAppBrowser', 'injectStyleCode', ['p {}']]"},
        {"b.insertCSS({file: 'x.css'})", "['InAppBrowser', 'injectStyleFile', ['x.css']]"},
        {"quorvel.keyboard.disableScroll(true)", "['Keyboard', 'disableScroll', [true]]"},
        {"quorvel.keyboard.hideKeyboardAccessoryBar(false)",
         "['Keyboard', 'hideKeyboardAccessoryBar', [false]]"},
        {"quorvel.keyboard.close()", "['Keyboard', 'close', []]"},
        {"quorvel.keyboard.show()", "['Keyboard', 'show', []]"},
        {"quorvel.screenOrientation.lock('landscape')",
         "['ScreenOrientation', 'screenOrientation', [null, 'landscape']]"},
        {"quorvel.screenOrientation.unlock()",
         "['ScreenOrientation', 'screenOrientation', [null, 'unlocked']]"},
        // Left out: quality 50, a file URL, the camera, JPEG, still photos, no editing, no
        // turning, no album, no popover, the rear camera; no target size.
        {"quorvel.camera.getPicture()",
         "['Camera', 'takePicture', [50, 1, 1, null, null, 0, 0, false, false, false, null, 0]]"},
        {"quorvel.camera.getPicture({quality: 80, destinationType: 0, sourceType: 0, targetWidth: "
         "640, targetHeight: 480, encodingType: 1, mediaType: 2, allowEdit: true, "
         "correctOrientation: true, saveToPhotoAlbum: true, cameraDirection: 1, popoverOptions: "
         "{x: 10.7, arrowDir: 8, color: 'red'}})",
         "['Camera', 'takePicture', [80, 0, 0, 640, 480, 1, 2, true, true, true, "
         "{x: 10, arrowDir: 8}, 1]]"},
        // One target dimension alone is passed on; the native side then scales nothing.
        {"quorvel.camera.getPicture({targetWidth: 100, destinationType: "
         "quorvel.camera.DestinationType.NATIVE_URI})",
         "['Camera', 'takePicture', [50, 2, 1, 100, null, 0, 0, false, false, false, null, 0]]"},
        {"quorvel.camera.cleanup()", "['Camera', 'cleanup', []]"},
        {"quorvel.camera.repositionPopover()", "['Camera', 'repositionPopover', [null]]"},
        {"quorvel.camera.repositionPopover({y: 40, width: 200})",
         "['Camera', 'repositionPopover', [{y: 40, width: 200}]]"},
        {"quorvel.imagePicker.getPictures()",
         "['ImagePicker', 'getPictures', [{maximumImagesCount: 0, width: 0, height: 0, quality: "
         "0, selectedImages: ''}]]"},
        // Library URLs and earlier answers become the picker's pre-selection text.
        {"quorvel.imagePicker.getPictures({maximumImagesCount: 3, width: 800, quality: 80, "
         "selectedImages: ['assets-library://asset/asset.JPG?id=A&ext=JPG', {libraryURL: "
         "'assets-library://asset/asset.PNG?id=B&ext=PNG', fileURL: 'file:///t/x.jpg'}]})",
         "['ImagePicker', 'getPictures', [{maximumImagesCount: 3, width: 800, height: 0, quality: "
         "80, selectedImages: 'asset/asset.JPG?id=A&ext=JPG;asset/asset.PNG?id=B&ext=PNG'}]]"},
        {"quorvel.imagePicker.getPictures({maximumImagesCount: -1, height: 600, quality: 100, "
         "selectedImages: 'a/b;c/d'})",
         "['ImagePicker', 'getPictures', [{maximumImagesCount: -1, width: 0, height: 600, "
         "quality: 100, selectedImages: 'a/b;c/d'}]]"},
        {"quorvel.capture.captureAudio()", "['Capture', 'captureAudio', [{}]]"},
        {"quorvel.capture.captureAudio({duration: 5})",
         "['Capture', 'captureAudio', [{duration: 5}]]"},
        {"quorvel.capture.captureImage()", "['Capture', 'captureImage', [{}]]"},
        {"quorvel.capture.captureVideo({duration: 0.5})",
         "['Capture', 'captureVideo', [{duration: 0.5}]]"},
        {"quorvel.capture.captureVideo()", "['Capture', 'captureVideo', [{}]]"},
        {"quorvel.capture.getFormatData('/t/a.wav')",
         "['Capture', 'getFormatData', ['/t/a.wav', null]]"},
        {"quorvel.capture.getFormatData('/t/a.mov', 'video/quicktime')",
         "['Capture', 'getFormatData', ['/t/a.mov', 'video/quicktime']]"},
        {"new quorvel.capture.MediaFile({name: 'b.jpg', fullPath: '/t/b.jpg', type: "
         "'image/jpeg'}).getFormatData()",
         "['Capture', 'getFormatData', ['/t/b.jpg', 'image/jpeg']]"},
        {"quorvel.capture.getFormatData(new quorvel.capture.MediaFile({fullPath: '/t/c', type: "
         "null}))",
         "['Capture', 'getFormatData', ['/t/c', null]]"},
        {"quorvel.capture.getSupportedModes()", "['Capture', 'getMediaModes', []]"},
    };
    // The rows share one page and run in the order given; moving or removing the row that opens
    // `b` breaks those that call its methods.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        js(c.call);
        // Checked before the fetch: a call that threw would otherwise show up as nothing more than
        // an empty batch.
        ASSERT_FALSE(view.lastException()) << *view.lastException();
        QRLValue batch = fetch();
        // Stops the test on an empty batch, where batch[0] would not exist, and also catches a
        // call that queues a second command.
        ASSERT_EQ(batch.size(), 1u);
        const QRLValue& command = batch[0];
        // The callback id at index 0 is left out because it belongs to the single call. For
        // testFileExists('/x') what remains to compare is ["File", "testFileExists", ["/x"]].
        EXPECT_EQ(QRLValue::array({command[1], command[2], command[3]}), json(c.command));
    }
}

TEST_F(ServiceModules, AnswersBecomeValuesAndErrorsCarryTheServicesCodes) {
    const std::string entry =
        R"({"isFile":false,"isDirectory":true,"name":"n b","fullPath":"/x/n b/",)"
        R"("filesystemName":"temporary","nativeURL":"file:///t/x/n%20b/"})";
    answer(queued("settle(quorvel.file.resolve('qrlfile://localhost/temporary/x/n%20b/')"
                  ".then(function (e) { return [e instanceof quorvel.file.DirectoryEntry, "
                  "e.toURL(), e.name]; }), 'entry')"),
           1, entry);
    // Binary data crosses the bridge as text in a record marked "ArrayBuffer"; the page must
    // receive a real buffer, here the bytes 1, 2 and 3.
    answer(queued("settle(file.readAsArrayBuffer().then(function (b) { return Array.from(new "
                  "Uint8Array(b)); }), 'bytes')"),
           1, R"({"QRLType":"ArrayBuffer","data":"AQID"})");
    // The native answer is the number 1, and the promise value has to be the boolean true.
    answer(queued("settle(quorvel.file.testFileExists('/x'), 'exists')"), 1, "1");
    // The free space arrives as text and must become a number, "123456" giving 123456.
    answer(queued("settle(quorvel.file.getFreeDiskSpace(), 'space')"), 1, R"("123456")");
    // The modification time arrives as milliseconds and must become a Date: getTime() gives the
    // 1500 back.
    answer(
        queued("settle(file.getMetadata().then(function (m) { return [m.size, "
               "m.lastModifiedDate.getTime()]; }), 'meta')"),
        1,
        R"({"name":"a b.txt","fullPath":"/d/a b.txt","type":"","size":5,"lastModifiedDate":1500})");
    // A file error is a bare code without text. The module has to build the message from service,
    // action and the code's name: 6 becomes "File.remove failed: NO_MODIFICATION_ALLOWED_ERR".
    answer(queued("settle(file.remove(), 'remove')"), 6, "6");
    answer(queued("settle(quorvel.sqlite.open({name: 'a.db'}).then(function (d) { return d.name; "
                  "}), 'open')"),
           1, R"("Database opened")");
    // With code and message both in the answer, the message is passed on unchanged.
    answer(queued("settle(db.executeSql('SELEC'), 'sql')"), 9,
           R"({"code":5,"message":"near \"SELEC\": syntax error"})");
    // A plain text carries no code, so the error's code stays undefined and is recorded as null.
    answer(queued("settle(db.close(), 'close')"), 9, R"("Specified db was not open")");
    // One failed statement does not reject the batch: the promise is fulfilled, and the failure
    // sits at its own index as an SQLError beside the rows of the statement that worked.
    answer(
        queued("settle(db.executeBatch(['SELECT 1 AS a', 'BAD']).then(function (r) {"
               "  return [r[0].rows, r[1] instanceof quorvel.SQLError, r[1].code]; }), 'batch')"),
        1,
        R"([{"qid":0,"type":"success","result":{"rows":[{"a":1}],"rowsAffected":0}},)"
        R"({"qid":1,"type":"error","error":{"code":5,"message":"m"},"result":{"code":5,"message":"m"}}])");
    // A position error without a message gets a built one, as the file error does; code 2 is named
    // POSITION_UNAVAILABLE.
    answer(queued("settle(quorvel.geolocation.getCurrentPosition(), 'no position yet')"), 9,
           R"({"code":2})");
    // The native "velocity" appears to the page as coords.speed, while the timestamp sits beside
    // coords and not in it.
    answer(queued("settle(quorvel.geolocation.getCurrentPosition().then(function (p) {"
                  "  return [p.coords.latitude, p.coords.speed, p.timestamp]; }), 'position')"),
           1,
           R"({"latitude":52.5,"longitude":13.4,"altitude":30,"accuracy":5,"altitudeAccuracy":3,)"
           R"("heading":90,"velocity":1.5,"timestamp":1700000000000.5})");
    js("");  // let the promise reactions run

    // Outcomes stand in the order of the answers. A success is [tag, "ok", value]; a failure is
    // [tag, class, code, message] and two flags, for being a QuorvelError and for being an Error.
    EXPECT_EQ(seen(), parse(R"([
        ["entry","ok",[true,"qrlfile://localhost/temporary/x/n%20b/","n b"]],
        ["bytes","ok",[1,2,3]],
        ["exists","ok",true],
        ["space","ok",123456],
        ["meta","ok",[5,1500]],
        ["remove","FileError",6,"File.remove failed: NO_MODIFICATION_ALLOWED_ERR",true,true],
        ["open","ok","a.db"],
        ["sql","SQLError",5,"near \"SELEC\": syntax error",true,true],
        ["close","SQLError",null,"Specified db was not open",true,true],
        ["batch","ok",[[{"a":1}],true,5]],
        ["no position yet","PositionError",2,"Geolocation.getLocation failed: POSITION_UNAVAILABLE",true,true],
        ["position","ok",[52.5,1.5,1700000000000.5]]
    ])"));
    // The codes are properties of the error classes themselves, so a page can compare e.code with
    // them without having an error object at hand.
    EXPECT_EQ(
        js("quorvel.FileError.PATH_EXISTS_ERR + ',' + quorvel.FileTransferError.TransferAbortError"
           " + ',' + quorvel.SQLError.CONSTRAINT_ERR + ',' + "
           "quorvel.PositionError.PERMISSION_DENIED"),
        "12,4,6,1");
}

TEST_F(ServiceModules, BadArgumentsAreRejectedAndNothingIsQueued) {
    // Each call is expected to return a rejected promise. If one threw instead, the rest of this
    // script would not run and the count of six outcomes would fail.
    js("settle(file.write(42), 'write');"
       "settle(quorvel.sqlite.open({}), 'open');"
       "settle(db.executeSql(null), 'sql');"
       "settle(db.executeBatch([{params: []}]), 'batch');"
       "settle(file.copyTo(17), 'copy');"
       "settle(quorvel.file.resolve(''), 'resolve');");
    js("");
    EXPECT_EQ(fetch(), QRLValue::array());
    QRLValue all = seen();
    // The loop below would pass on an empty list, so the count comes first; it also shows that no
    // promise was left pending.
    ASSERT_EQ(all.size(), 6u) << all;
    for (const auto& outcome : all) EXPECT_EQ(outcome[1], "TypeError") << outcome;
    // These calls throw at once instead of rejecting. The comma in 'x,y' is refused because
    // browser options are joined with commas, as in "location=no,hidden=yes", and the value would
    // break in two.
    for (const char* call :
         {"quorvel.transfer.download({target: '/x'})", "quorvel.inAppBrowser.open('')",
          "quorvel.inAppBrowser.open('a.html', '_blank', {a: 'x,y'})",
          "quorvel.keyboard.disableScroll()",
          "quorvel.keyboard.addEventListener('resize', function () {})"}) {
        // The script's value is that of its last statement, so it is the error's name when the
        // call throws and 'no error' when it does not.
        EXPECT_EQ(js(std::string("try { ") + call + "; 'no error' } catch (e) { e.name }"),
                  "TypeError")
            << call;
    }
    js("var b = quorvel.inAppBrowser.open('a.html');");
    // Takes the open command out of the queue, so that the empty fetch further down speaks for the
    // refused calls alone.
    fetch();
    // A script or style is given either as code or as a file: both together and neither are
    // refused.
    js("settle(b.executeScript({code: 'x', file: 'y.js'}), 'both');"
       "settle(b.insertCSS({}), 'neither');"
       "settle(quorvel.screenOrientation.lock('sideways'), 'lock');");
    js("");
    EXPECT_EQ(fetch(), QRLValue::array());
    all = seen();
    ASSERT_EQ(all.size(), 3u) << all;
    for (const auto& outcome : all) EXPECT_EQ(outcome[1], "TypeError") << outcome;
    EXPECT_EQ(js("String(quorvel.screenOrientation.locked)"), "null")
        << "a refused lock changes nothing";
}

TEST_F(ServiceModules, ABrowsersEventsReachItsListenersUntilItsExit) {
    // The listeners are in place before the first answer. `gone` is added and removed again, so a
    // record from it among the outcomes would show that removal has no effect.
    const std::string id = queued(
        "var b = quorvel.inAppBrowser.open('https://h/', '_blank');"
        "settle(b.opened, 'opened');"
        "var heard = function (e) { seen.push([e.type, e.url || null, e.code || null]); };"
        "['loadstart', 'loadstop', 'loaderror', 'exit'].forEach(function (t) {"
        "    b.addEventListener(t, heard); });"
        "var gone = function () { seen.push(['removed listener ran']); };"
        "b.addEventListener('loadstop', gone); b.removeEventListener('loadstop', gone);");
    // The browser keeps one callback for its whole life: this first answer settles `opened`, and
    // the later ones under the same id carry events.
    answer(id, 1, "null", true);  // open taken: OK without message
    answer(id, 1, R"({"type":"loadstart","url":"https://h/"})", true);
    // A load error comes with an error status on that same callback. It must reach the loaderror
    // listener and leave the subscription alive, which the loadstop after it confirms.
    answer(id, 9, R"({"type":"loaderror","url":"https://h/","code":-1003,"message":"no host"})",
           true);
    answer(id, 1, R"({"type":"loadstop","url":"https://h/x"})", true);

    // The value of an injected script arrives on its own command as a one-element array; a
    // value that is no JSON array answers status 8 without message.
    answer(queued("settle(b.executeScript({code: 'document.title'}), 'script')"), 1, R"(["T"])");
    answer(queued("settle(b.executeScript({code: 'window'}), 'no json')"), 8, "null");
    answer(queued("settle(b.insertCSS({code: 'p {}'}), 'css')"), 1, "[]");
    // Exit is the last event, so this answer does not keep the callback.
    answer(id, 1, R"({"type":"exit"})");
    // From here on the module itself must refuse: the rejection carries no code, since no native
    // answer stands behind it.
    js("settle(b.executeScript({code: '1'}), 'after exit')");
    EXPECT_EQ(fetch(), QRLValue::array()) << "nothing is sent to a closed browser";
    js("");
    QRLValue all = seen();
    ASSERT_EQ(all.size(), 9u) << all;
    // The CSS promise gives no value although its answer was an empty array. The two browser
    // errors differ in their code: 8 is the native status, null means that the page refused the
    // call.
    EXPECT_EQ(all, parse(R"([
        ["opened","ok",null],
        ["loadstart","https://h/",null],
        ["loaderror","https://h/",-1003],
        ["loadstop","https://h/x",null],
        ["script","ok",["T"]],
        ["no json","InAppBrowserError",8,"InAppBrowser.injectScriptCode failed: null",true,true],
        ["css","ok",null],
        ["exit",null,null],
        ["after exit","InAppBrowserError",null,"InAppBrowser.injectScriptCode: the browser is closed",true,true]
    ])"));

    // An open that the native side refuses rejects `opened`.
    answer(queued("var c = quorvel.inAppBrowser.open('x'); settle(c.opened, 'refused')"), 9,
           R"("incorrect number of arguments")");
    js("");
    all = seen();
    ASSERT_EQ(all.size(), 1u) << all;
    EXPECT_EQ(all[0][1], "InAppBrowserError");
}

TEST_F(ServiceModules, KeyboardEventsAndTheOrientationHookFollowTheNativeScripts) {
    // The handlers record isVisible as they run, so the test also covers that a page sees the new
    // state during the event, not just after it. These records need no extra evaluation, since no
    // promise is involved.
    js("function heard(e) { seen.push(['show', e.keyboardHeight, quorvel.keyboard.isVisible]); }"
       "quorvel.keyboard.addEventListener('show', heard);"
       "quorvel.keyboard.addEventListener('hide', function () {"
       "    seen.push(['hide', quorvel.keyboard.isVisible]); });");
    // What the native side evaluates when the keyboard shows and hides.
    js("quorvel.plugins.Keyboard.isVisible = true; "
       "quorvel.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 216 }); ");
    // The flag is set before the event fires, in the same script; the other way round the handler
    // would read the old state.
    js("quorvel.plugins.Keyboard.isVisible = false; "
       "quorvel.fireWindowEvent('native.keyboardhide'); ");
    // The listener is gone by the time this event fires, so a height of 100 must not turn up among
    // the records.
    js("quorvel.keyboard.removeEventListener('show', heard);"
       "quorvel.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 100 });");
    EXPECT_EQ(seen(), parse(R"([["show",216,true],["hide",false]])"));

    // The hook the native side asks before the window turns, with the lock the page holds.
    struct Case {
        // Script source with its quotes included, because it is pasted after "var l = ". The null
        // row takes the unlock branch of the call built from it.
        const char* lock;
        const char* allowed;  // for 0, 180, -90, 90
    } cases[] = {
        {"'portrait'", "[true,true,false,false]"},
        {"'portrait-primary'", "[true,false,false,false]"},
        {"'landscape'", "[false,false,true,true]"},
        {"'landscape-primary'", "[false,false,true,false]"},
        {"'landscape-secondary'", "[false,false,false,true]"},
        // Unlocked, the hook answers nothing: the application's own orientations apply.
        {"null", "[null,null,null,null]"},
    };
    // The rows run in one page, so each lock replaces the one before. The null row comes last and
    // so also shows that unlocking lifts a lock that was held.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        const std::string id =
            queued(QRLFormat("var l = %@; settle(l ? quorvel.screenOrientation.lock(l) : "
                             "quorvel.screenOrientation.unlock(), 'lock')",
                             c.lock));
        answer(id, 1, R"({"device":"portait"})");
        js("");
        EXPECT_EQ(seen(), parse(R"([["lock","ok",{"device":"portait"}]])"));
        // The hook is asked about each angle in turn: 'portrait' allows 0 and 180,
        // 'portrait-primary' allows 0 alone. A missing answer turns into null on its way through
        // JSON.
        EXPECT_EQ(json("[0, 180, -90, 90].map(function (d) { return "
                       "window.shouldRotateToOrientation(d); })"),
                  parse(c.allowed));
    }
}

TEST_F(ServiceModules, TransfersReportProgressUntilTheirOneResult) {
    // `progress` is filled by the callback directly, while the result goes through a promise; the
    // two are therefore read separately below.
    const std::string id = queued(
        "var progress = [];"
        "var t = quorvel.transfer.download({source: 'http://h/a', target: '/abs', id: 'd1',"
        "    onprogress: function (p) { progress.push(p.loaded); }});"
        "settle(t.result.then(function (e) { return [e instanceof quorvel.file.FileEntry, "
        "e.fullPath]; }), 'download')");
    answer(id, 1, R"({"lengthComputable":true,"loaded":10,"total":20})", true);
    // The length is not known here, with a total of -1, and the 20 bytes loaded must be reported
    // all the same.
    answer(id, 1, R"({"lengthComputable":false,"loaded":20,"total":-1})", true);
    // Sent without `keep`: this is the one result that ends the transfer, and the plain record
    // must reach the page as a FileEntry.
    answer(
        id, 1,
        R"({"isFile":true,"isDirectory":false,"name":"a","fullPath":"/a","filesystemName":"persistent","nativeURL":"file:///p/a"})");
    js("");
    EXPECT_EQ(json("progress"), parse("[10,20]"));
    EXPECT_EQ(seen(), parse(R"([["download","ok",[true,"/a"]]])"));

    // An aborted upload: the abort goes out under the transfer's id, the error record arrives
    // on the transfer's own callback.
    const std::string upload = queued(
        "var u = quorvel.transfer.upload({source: '/f', server: 'http://h/u', id: 'u7'});"
        "u.result.catch(function (e) { seen.push([e.name, e.code, e.source, e.target, "
        "e.http_status, e.body]); })");
    js("u.abort()");
    QRLValue abort = fetch();
    ASSERT_EQ(abort.size(), 1u);
    // The abort names the transfer by the id that the page chose, and it is a command of its own
    // with a callback id of its own.
    EXPECT_EQ(QRLValue::array({abort[0][1], abort[0][2], abort[0][3]}),
              parse(R"(["FileTransfer","abort",["u7"]])"));
    // Code 4 is FileTransferError.TransferAbortError. Source, target, status and body have to be
    // copied onto the error, so that the page can tell which transfer ended and how.
    answer(upload, 9,
           R"({"code":4,"source":"/f","target":"http://h/u","http_status":0,"body":"aborted"})");
    js("");
    EXPECT_EQ(seen(), parse(R"([["FileTransferError",4,"/f","http://h/u",0,"aborted"]])"));
}

TEST_F(ServiceModules, AWatchKeepsRunningAfterAnErrorUntilCleared) {
    const std::string id = queued(
        "var w = quorvel.geolocation.watchPosition(function (p) { seen.push(['at', "
        "p.coords.latitude]); },"
        "    function (e) { seen.push(['error', e.name, e.code, e.message]); })");
    // Kept alive, although it is an error: the position sent next under the same id must still
    // arrive. The message in the answer is used in place of a built one.
    answer(id, 9, R"({"code":1,"message":"denied for now"})", true);
    answer(id, 1,
           R"({"latitude":1,"longitude":2,"altitude":0,"accuracy":1,"altitudeAccuracy":1,)"
           R"("heading":0,"velocity":0,"timestamp":0})",
           true);
    js("w.clearWatch()");
    QRLValue cleared = fetch();
    // Stopping on any other count protects the two reads of cleared[0] below.
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0][2], "clearWatch");
    // The watch was given no id by the page, so the one to clear is read from the watch object.
    EXPECT_EQ(cleared[0][3], QRLValue::array({js("w.id")}));
    // A position already on its way after the clear reaches nobody.
    answer(id, 1, R"({"latitude":3,"timestamp":0})", true);
    EXPECT_EQ(seen(), parse(R"([["error","PositionError",1,"denied for now"],["at",1]])"));
}

TEST_F(ServiceModules, AServiceThatNeverAnswersIsReportedByName) {
    // answerTimeout is in milliseconds, while the manual queue advances in seconds: 2000 here is
    // 2.0 there.
    js("quorvel.answerTimeout = 2000;"
       "settle(quorvel.device.getInfo(), 'device');"
       "settle(quorvel.geolocation.getCurrentPosition(), 'position');");
    fetch();
    // Just short of the deadline: nothing may have been rejected yet.
    mainQueue->advance(1.9);
    mainQueue->runUntilIdle();
    EXPECT_EQ(seen(), QRLValue::array());
    // The time adds up to 2.1 seconds, past the 2.0 of the deadline.
    mainQueue->advance(0.2);
    mainQueue->runUntilIdle();
    QRLValue all = seen();
    // The position call is still pending and stays so, because finding a position may rightly take
    // longer than the deadline.
    ASSERT_EQ(all.size(), 1u) << all
                              << "\nonly the call that always answers at once has a deadline";
    EXPECT_EQ(all[0][1], "ServiceUnavailableError");
    EXPECT_EQ(all[0][2], "SERVICE_UNAVAILABLE");
    // The message has to lead the developer to the cause: it names the service and config.xml,
    // where services are mapped by their feature elements.
    EXPECT_NE(all[0][3].get<std::string>().find("'Device'"), std::string::npos) << all[0][3];
    EXPECT_NE(all[0][3].get<std::string>().find("config.xml"), std::string::npos) << all[0][3];

    // A service that has answered once is mapped: its later calls wait as long as they take.
    answer(queued("settle(quorvel.sqlite.open({name: 'a.db'}), 'open')"), 1,
           R"("Database opened")");
    js("settle(db.executeSql('SELECT 1'), 'slow')");
    fetch();
    // Thirty times the deadline passes without an answer, and the statement must still be pending:
    // the single outcome afterwards is the one from open.
    mainQueue->advance(60);
    mainQueue->runUntilIdle();
    all = seen();
    ASSERT_EQ(all.size(), 1u) << all;
    EXPECT_EQ(all[0][0], "open");
}

TEST_F(ServiceModules, PlainExecKeepsWorkingBesideTheModules) {
    // A direct exec call uses the same queue and the same callbacks as the modules do. Its success
    // function runs during the answer itself, so seen() can follow without another evaluation.
    const std::string id = queued(
        "quorvel.exec(function (m) { seen.push(['exec', m]); }, null, 'Device', 'getDeviceInfo', "
        "[])");
    answer(id, 1, R"({"manufacturer":"Apple"})");
    EXPECT_EQ(seen(), parse(R"([["exec",{"manufacturer":"Apple"}]])"));
    EXPECT_EQ(js("typeof quorvel.ready"), "function");
}

TEST_F(ServiceModules, PictureAndCaptureAnswersBecomeValuesAndNamedErrors) {
    // Differs from settle() in recording codeName, the symbolic name of an error's code, in place
    // of the message.
    js("function named(promise, tag) {"
       "    promise.then(function (v) { seen.push([tag, 'ok', v === undefined ? null : v]); },"
       "        function (e) { seen.push([tag, e.name, e.code === undefined ? null : e.code,"
       "            e.codeName || null, e instanceof quorvel.QuorvelError]); }); }");
    answer(queued("named(quorvel.camera.getPicture(), 'file')"), 1,
           R"("file:///s/tmp/qrl_photo_001.jpg")");
    // A success whose value is null is not an error: the promise is fulfilled with null.
    answer(queued("named(quorvel.camera.getPicture({destinationType: 2}), 'new photo')"), 1,
           "null");
    // Camera errors arrive as plain texts. The text itself becomes the code, and the module looks
    // up a name for it: "No camera available" is NO_CAMERA.
    answer(queued("named(quorvel.camera.getPicture(), 'no camera')"), 9,
           R"("No camera available")");
    answer(queued("named(quorvel.camera.getPicture({sourceType: 0}), 'cancelled')"), 9,
           R"("no image selected")");
    // A text outside the known ones still has to give a CameraError with that text as its code;
    // codeName is then missing and recorded as null.
    answer(queued("named(quorvel.camera.getPicture(), 'write')"), 6, R"("No space left")");
    answer(queued("named(quorvel.camera.cleanup(), 'cleanup')"), 1, "null");
    answer(queued("named(quorvel.camera.cleanup(), 'cleanup failed')"), 6,
           R"("One or more files failed to be deleted.")");
    // The native list is flat and alternates between library URL and file URL, so these four texts
    // must become two objects, each with its libraryURL and fileURL.
    answer(queued("named(quorvel.imagePicker.getPictures({maximumImagesCount: 2}), 'pairs')"), 1,
           R"(["assets-library://asset/asset.JPG?id=A&ext=JPG","file:///s/tmp/qrl_photo_001.jpg",)"
           R"("assets-library://asset/asset.PNG?id=B&ext=PNG","file:///s/tmp/qrl_photo_002.jpg"])");
    // Cancelling the picker counts as a success with an empty list, whereas a cancelled camera
    // above is an error.
    answer(queued("named(quorvel.imagePicker.getPictures({maximumImagesCount: 2}), 'cancel')"), 1,
           "[]");
    // An error status without any text still has to reject, leaving both code and codeName empty.
    answer(queued("named(quorvel.imagePicker.getPictures({maximumImagesCount: 2}), 'unwritten')"),
           6, "null");
    answer(queued("named(quorvel.imagePicker.getPictures({maximumImagesCount: 2}), 'open')"), 9,
           R"("A photo selection is already in progress.")");
    // The picker and the camera word this case differently, yet both texts are to be named
    // IN_PROGRESS.
    answer(queued("named(quorvel.camera.getPicture(), 'taking')"), 9,
           R"("A picture is already being taken; wait for its answer before asking for another.")");
    // The file records must come back as MediaFile objects, with the modification time turned from
    // milliseconds into a Date.
    answer(
        queued("named(quorvel.capture.captureAudio().then(function (files) {"
               "  var f = files[0]; return [files.length, f instanceof quorvel.capture.MediaFile,"
               "      f.name, f.localURL, f.type, f.size, f.lastModifiedDate.getTime()]; }), "
               "'clip')"),
        1,
        R"([{"name":"audio_001.wav","fullPath":"/s/tmp/audio_001.wav",)"
        R"("localURL":"qrlfile://localhost/temporary/audio_001.wav","type":"audio/wav",)"
        R"("size":44144,"lastModifiedDate":1700000000000}])");
    // A file no file system covers has no localURL; one whose type nobody knows has type null.
    answer(queued("named(quorvel.capture.captureVideo().then(function (files) {"
                  "  return [files[0].localURL === undefined, files[0].type]; }), 'video')"),
           1, R"([{"name":"v.mov","fullPath":"/elsewhere/v.mov","size":1,"lastModifiedDate":0}])");
    // Capture errors carry numeric codes, unlike those of the camera; the name is found from the
    // number, 1 being CAPTURE_APPLICATION_BUSY.
    answer(queued("named(quorvel.capture.captureAudio(), 'busy')"), 9, R"({"code":1})");
    answer(queued("named(quorvel.capture.captureImage(), 'no camera for capture')"), 9,
           R"({"code":20})");
    answer(queued("named(quorvel.capture.captureVideo(), 'cancelled capture')"), 9,
           R"({"code":3})");
    // Format data is handed on as it came, null codecs included.
    answer(queued("named(quorvel.capture.getFormatData('/s/a.wav'), 'format')"), 1,
           R"({"codecs":null,"bitrate":0,"height":0,"width":0,"duration":2.5})");
    answer(queued("named(quorvel.capture.getFormatData('/s/a.xyz'), 'unknown type')"), 9,
           R"({"code":2})");
    js("");

    // A failure is recorded here as [tag, class, code, codeName, is a QuorvelError]. The code is a
    // text for the camera and the picker and a number for capture.
    EXPECT_EQ(seen(), parse(R"([
        ["file","ok","file:///s/tmp/qrl_photo_001.jpg"],
        ["new photo","ok",null],
        ["no camera","CameraError","No camera available","NO_CAMERA",true],
        ["cancelled","CameraError","no image selected","NO_IMAGE_SELECTED",true],
        ["write","CameraError","No space left",null,true],
        ["cleanup","ok",null],
        ["cleanup failed","CameraError","One or more files failed to be deleted.","CLEANUP_FAILED",true],
        ["pairs","ok",[
            {"libraryURL":"assets-library://asset/asset.JPG?id=A&ext=JPG","fileURL":"file:///s/tmp/qrl_photo_001.jpg"},
            {"libraryURL":"assets-library://asset/asset.PNG?id=B&ext=PNG","fileURL":"file:///s/tmp/qrl_photo_002.jpg"}]],
        ["cancel","ok",[]],
        ["unwritten","ImagePickerError",null,null,true],
        ["open","ImagePickerError","A photo selection is already in progress.","IN_PROGRESS",true],
        ["taking","CameraError","A picture is already being taken; wait for its answer before asking for another.","IN_PROGRESS",true],
        ["clip","ok",[1,true,"audio_001.wav","qrlfile://localhost/temporary/audio_001.wav","audio/wav",44144,1700000000000]],
        ["video","ok",[true,null]],
        ["busy","CaptureError",1,"CAPTURE_APPLICATION_BUSY",true],
        ["no camera for capture","CaptureError",20,"CAPTURE_NOT_SUPPORTED",true],
        ["cancelled capture","CaptureError",3,"CAPTURE_NO_MEDIA_FILES",true],
        ["format","ok",{"codecs":null,"bitrate":0,"height":0,"width":0,"duration":2.5}],
        ["unknown type","CaptureError",2,"CAPTURE_INVALID_ARGUMENT",true]
    ])"));
    // For the camera the constants are the native texts themselves, for capture they are numbers.
    // join() turns the mixed list into one text to compare.
    EXPECT_EQ(
        js("[quorvel.CameraError.NO_CAMERA_ACCESS, quorvel.CameraError.NO_ASSETS_ACCESS,"
           " quorvel.CaptureError.CAPTURE_INTERNAL_ERR, quorvel.CaptureError.CAPTURE_NOT_SUPPORTED,"
           " quorvel.camera.PopoverArrowDirection.ARROW_ANY].join()"),
        "has no access to camera,has no access to assets,0,20,15");
}

TEST_F(ServiceModules, BadPictureAndCaptureArgumentsAreRejectedAndNothingIsQueued) {
    // Each call breaks one rule: a value outside its set or range, the wrong type ('1' for 1), a
    // NaN or a fraction. 'a;b' is refused inside a list because list entries are joined with ";"
    // and it would read as two.
    const char* const calls[] = {
        "quorvel.camera.getPicture({destinationType: 3})",
        "quorvel.camera.getPicture({sourceType: '1'})",
        "quorvel.camera.getPicture({encodingType: 2})",
        "quorvel.camera.getPicture({quality: 101})",
        "quorvel.camera.getPicture({allowEdit: 'yes'})",
        "quorvel.camera.getPicture({targetWidth: NaN})",
        "quorvel.camera.getPicture({popoverOptions: {x: 'left'}})",
        "quorvel.imagePicker.getPictures({maximumImagesCount: 2.5})",
        "quorvel.imagePicker.getPictures({quality: -1})",
        "quorvel.imagePicker.getPictures({width: -10})",
        "quorvel.imagePicker.getPictures({selectedImages: ['a;b']})",
        "quorvel.imagePicker.getPictures({selectedImages: 7})",
        "quorvel.capture.captureAudio({duration: -1})",
        "quorvel.capture.captureVideo({duration: '10'})",
        "quorvel.capture.getFormatData('')",
        "quorvel.capture.getFormatData('/a.wav', 7)",
    };
    for (const char* call : calls) {
        js(std::string("settle(") + call + ", 'call')");
        // The calls must reject and not throw; a throw would appear here with the call that caused
        // it.
        ASSERT_FALSE(view.lastException()) << call << ": " << *view.lastException();
    }
    js("");
    EXPECT_EQ(fetch(), QRLValue::array());
    QRLValue all = seen();
    // As many outcomes as calls: each promise has settled, and the loop below has checked none too
    // few.
    ASSERT_EQ(all.size(), std::size(calls)) << all;
    for (const auto& outcome : all) EXPECT_EQ(outcome[1], "TypeError") << outcome;
    // This call is expected to throw directly, so it is caught in the script and not passed to
    // settle().
    EXPECT_EQ(
        js("try { quorvel.camera.repositionPopover('here'); 'no error' } catch (e) { e.name }"),
        "TypeError");
}

// The modes come back as a script the native side evaluates, not as an answer to the command.
TEST_F(ServiceModules, TheCaptureModesArriveThroughThePagesHookOrTimeOut) {
    // Two calls wait at the same time. Each queues its own command, but the modes reach the page
    // through one script, which has to settle both.
    js("quorvel.answerTimeout = 2000;"
       "settle(quorvel.capture.getSupportedModes(), 'first');"
       "settle(quorvel.capture.getSupportedModes(), 'second');");
    EXPECT_EQ(fetch().size(), 2u);
    // What the native side evaluates on a machine with a camera.
    js(R"(navigator.device.capture.setSupportedModes({"image":[{"height":0,"width":0,"type":"image/jpeg"},)"
       R"({"height":0,"width":0,"type":"image/png"}],"video":[{"height":0,"width":0,"type":"video/quicktime"}],"audio":null});)");
    js("");
    QRLValue all = seen();
    ASSERT_EQ(all.size(), 2u) << all;
    for (const auto& outcome : all) {
        EXPECT_EQ(outcome[1], "ok") << outcome;
        EXPECT_EQ(outcome[2]["image"].size(), 2u) << outcome;
        // A kind that is missing natively stays null in the promise value, while the list property
        // checked next is empty in its place.
        EXPECT_EQ(outcome[2]["audio"], nullptr) << outcome;
    }
    // The same modes are readable in both places, on quorvel.capture and on
    // navigator.device.capture.
    EXPECT_EQ(json("[quorvel.capture.supportedImageModes.length, "
                   "quorvel.capture.supportedVideoModes[0].type,"
                   " quorvel.capture.supportedAudioModes, "
                   "navigator.device.capture.supportedImageModes[1].type]"),
              parse(R"([2,"video/quicktime",[],"image/png"])"));
    // The modes reach nobody after the deadline: the call is rejected naming the service, and no
    // other one is left waiting.
    js("settle(quorvel.capture.getSupportedModes(), 'unanswered')");
    fetch();
    // Just past the 2000 milliseconds set at the start of the test, which still hold for this
    // call.
    mainQueue->advance(2.1);
    mainQueue->runUntilIdle();
    all = seen();
    ASSERT_EQ(all.size(), 1u) << all;
    EXPECT_EQ(all[0][1], "ServiceUnavailableError");
    EXPECT_NE(all[0][3].get<std::string>().find("'Capture'"), std::string::npos) << all[0][3];
    // The late modes must not settle the rejected promise a second time. They are still taken in:
    // the image list goes from two modes to none.
    js(R"(navigator.device.capture.setSupportedModes({"image":null,"video":null,"audio":null}))");
    js("");
    EXPECT_EQ(seen(), QRLValue::array());
    EXPECT_EQ(js("quorvel.capture.supportedImageModes.length"), "0");
}

// A page that set its own hook before the bridge script keeps hearing the modes.
TEST(ServiceModuleLoading, APagesOwnModesHookStillHearsTheModes) {
    // A plain TEST: the page's own hook has to exist before the capture module runs, and the
    // fixture's constructor would have loaded that module already.
    ScopedManualMainQueue mainQueue;
    LogCapture log;
    JscWebView view;
    // Records whether it was called on its own object, so that a page's hook which relies on
    // `this` is covered too.
    view.evaluate(
        "var heard = null; navigator.device = {capture: {setSupportedModes: function (m) {"
        " heard = [this === navigator.device.capture, m.audio]; }}};");
    for (const char* name : {"api", "capture"}) {
        ASSERT_TRUE(view.evaluateFile(std::string(QRL_SOURCE_DIR) + "/BridgeScript/quorvel/" +
                                      name + ".js"))
            << view.lastException().value_or("");
    }
    view.evaluate(
        "var modes = null; quorvel.capture.getSupportedModes().then(function (m) { modes = m; });"
        "navigator.device.capture.setSupportedModes({image: null, video: null, audio: null});");
    view.evaluate("");
    // Both sides receive the modes from the one call: the page's own hook, with the right `this`,
    // and the promise from the module.
    EXPECT_EQ(view.evaluateJSON("[heard, modes]"),
              R"([[true,null],{"image":null,"video":null,"audio":null}])");
}

// A bridge script added to a page that is already parsed appends the service modules from the
// folder beside its own URL, in order, and ready() waits for them as well as for the bridge.
TEST(ServiceModuleLoading, ALateBridgeScriptAppendsTheModulesAndReadyWaitsForThem) {
    ScopedManualMainQueue mainQueue;
    LogCapture log;
    JscWebView::Options options;
    // Keeps the view from loading the bridge script by itself, so that the test can prepare the
    // page first and then add the script at its own time.
    options.loadBridgeScript = false;
    JscWebView view(options);
    view.evaluate("document.currentScript = {src: 'file:///app/www/quorvel.js?v=2'};");
    ASSERT_TRUE(view.evaluateFile(std::string(QRL_SOURCE_DIR) + "/BridgeScript/quorvel.js"));
    view.evaluate(
        "var readyAt = null;"
        "quorvel.ready().then(function () { readyAt = 'ready'; });"
        "var scripts = document.head.childNodes;");
    mainQueue->runUntilIdle();  // deviceready
    // Scripts inserted by script run as soon as they arrive unless async is false; with false they
    // keep the order of insertion, which modules that build on api.js rely on.
    EXPECT_EQ(
        view.evaluateJSON("scripts.map(function (s) { return [s.src, s.async]; })"),
        R"([["file:///app/www/quorvel/api.js",false],["file:///app/www/quorvel/device.js",false],)"
        R"(["file:///app/www/quorvel/console.js",false],["file:///app/www/quorvel/file.js",false],)"
        R"(["file:///app/www/quorvel/file-transfer.js",false],)"
        R"(["file:///app/www/quorvel/sqlite.js",false],["file:///app/www/quorvel/geolocation.js",false],)"
        R"(["file:///app/www/quorvel/in-app-browser.js",false],["file:///app/www/quorvel/keyboard.js",false],)"
        R"(["file:///app/www/quorvel/screen-orientation.js",false],)"
        R"(["file:///app/www/quorvel/camera.js",false],["file:///app/www/quorvel/image-picker.js",false],)"
        R"(["file:///app/www/quorvel/capture.js",false]])");
    EXPECT_EQ(view.evaluateJSON("readyAt"), "null") << "the modules are not there yet";
    // Every module but one loads; the one that fails is reported and does not hold ready() up.
    view.evaluate("scripts.slice(1).forEach(function (s) { s.onload(); }); scripts[0].onerror();");
    // scripts[0] is api.js, which reports an error, while the rest report a load. ready() must
    // count both kinds as finished.
    EXPECT_EQ(view.evaluateJSON("readyAt"), R"("ready")");
    EXPECT_TRUE(log.contains("quorvel: cannot load file:///app/www/quorvel/api.js"));
}

}  // namespace
