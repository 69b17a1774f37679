#pragma once
// What the engine keeps of the display: the screens the QML reports (the
// one shown and the stack it pushes), the output size class of the screen,
// the HDMI resolutions the display manager offers, and the video-error
// watchdog with its counts. Written by its own methods only; the engine's
// display face reads the files and the player and forwards here.

#include <QList>
#include <QStack>
#include <QString>

class QTimer;

// One HDMI resolution the display manager offers.
struct tagHdmiResolution {
    int id = 0;    // the display manager's resolution id
    QString name;  // upper-cased, e.g. "1920X1080@60P"
};

class DisplayFeature
{
public:
    // `videoErrorWatch`: the watchdog's single-shot window (the engine's
    // timer, whose expiry asks videoErrorsCallForReboot()).
    explicit DisplayFeature(QTimer* videoErrorWatch);

    // --- screens ---
    void setCurrentScreen(const QString& screen) { m_currentScreen = screen; }
    const QString& currentScreen() const { return m_currentScreen; }
    void pushScreen(const QString& screen) { m_screens.push(screen); }
    // The screen pushed last, taken off the stack (empty when none is).
    QString popScreen();
    const QStack<QString>& screens() const { return m_screens; }
    // Output size class: 0 480P, 1 720P, 2 1080P.
    void setDeviceResolution(int resolution) { m_deviceResolution = resolution; }
    int deviceResolution() const { return m_deviceResolution; }

    // --- HDMI ---
    void setHdmiList(const QList<tagHdmiResolution>& list) { m_hdmiList = list; }
    const QList<tagHdmiResolution>& hdmiList() const { return m_hdmiList; }

    // --- video-error watchdog ---
    // A new window: the counts start from zero.
    void startVideoErrorWatch();
    void stopVideoErrorWatch();
    bool videoErrorWatchActive() const;
    // One error the player reported; each kind counts up to a ceiling.
    void countVideoError(int type);
    int videoErrors() const { return m_videoErrors; }
    int memoryErrors() const { return m_memoryErrors; }
    // At the window's end: a memory error, or enough decode errors, mean a
    // decoder that only a reboot brings back.
    bool videoErrorsCallForReboot() const;

    // The power-off's step: the watchdog ends with the player (its reboot
    // would reach a released one). The counts start over with the next window.
    void powerOff();

    enum VideoErrType { VideoErrDecode1 = 1, VideoErrDecode2 = 2, VideoErrMemory = 9 };
    // Counters stop here.
    static constexpr int kVideoErrCountMax = 20;
    // Decode errors within the window that count as a failing decoder.
    static constexpr int kVideoErrRebootCount = 7;

private:
    QString m_currentScreen;
    QStack<QString> m_screens;
    int m_deviceResolution = 1;
    QList<tagHdmiResolution> m_hdmiList;
    QTimer* m_videoErrorWatch;
    int m_videoErrors = 0;
    int m_memoryErrors = 0;
};
