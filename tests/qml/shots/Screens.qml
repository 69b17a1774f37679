import QtQuick 2.6
import QtTest 1.1

// Not a test: the screenshot run. Walks the root window through each screen
// and overlay in the language shotLanguage (English unless the run names
// another) and saves a picture of each into shotDir
// (scripts/screenshot-screens.sh runs it at 480P, 720P and 1080P).
Item {
    width: DEVICE_WIDTH
    height: DEVICE_HEIGHT

    ScreenWalk { id: idWalk }

    TestCase {
        id: idCase
        name: "Screens"
        when: windowShown && idWalk.ready

        function test_screens() {
            idWalk.run(idCase, shotLanguage, function(name) {
                idCase.waitForRendering(idWalk)
                idCase.wait(50)
                idCase.grabImage(idWalk).save(shotDir + "/" + name + ".png")
            })
        }
    }
}
