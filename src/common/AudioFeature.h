#pragma once
// What the engine keeps of the audio and the captions: the audio label the
// status bar shows, the window after a tune or a segment switch in which
// that label is rebuilt at each channel-information refresh, and the gate
// that keeps a caption of the previous service off the screen. The
// settings (bilingual, stream, volume, mute) live in the settings store.
// Written by its own methods only; the engine's audio face asks the player
// and the store and forwards here.

#include <QString>

class QTimer;

class AudioFeature
{
public:
    // `labelWindow`: the single-shot window of the label's rebuilds;
    // `captionGate`: the single-shot wait before captions reach the screen
    // again. Both are the engine's timers, whose expiries end them here.
    AudioFeature(QTimer* labelWindow, QTimer* captionGate);

    // The label; true when it changed.
    bool setLabel(const QString& label);
    const QString& label() const { return m_label; }

    // The label is rebuilt at each refresh for a while (a switch to a
    // service with the same audio record leaves the record as it was, but
    // not the label).
    void startLabelWindow();
    void endLabelWindow() { m_labelWindow = false; }
    bool labelWindowOpen() const { return m_labelWindow; }

    // A caption clear closes the gate until its wait ends.
    void closeCaptionGate();
    void openCaptionGate() { m_captionsEnabled = true; }
    bool captionsEnabled() const { return m_captionsEnabled; }

    // The power-off's step: the label's rebuild window ends (the next
    // power-on's first tune opens it again). The caption gate is left as it
    // is: its wait opens it, and the next caption clear closes it.
    void powerOff();

private:
    QTimer* m_labelWindowTimer;
    QTimer* m_captionGate;
    QString m_label;
    bool m_labelWindow = false;
    // False from a caption clear until the gate's wait ends.
    bool m_captionsEnabled = false;
};
