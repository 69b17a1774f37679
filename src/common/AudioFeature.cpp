// The audio label and its rebuild window, and the caption gate.

#include "AudioFeature.h"

#include <QTimer>

AudioFeature::AudioFeature(QTimer* labelWindow, QTimer* captionGate)
    : m_labelWindowTimer(labelWindow)
    , m_captionGate(captionGate)
{
}

bool AudioFeature::setLabel(const QString& label)
{
    // The comparison is made before the assignment so the caller learns of a change; the label is
    // stored either way.
    const bool changed = label != m_label;
    m_label = label;
    return changed;
}

void AudioFeature::startLabelWindow()
{
    m_labelWindow = true;
    m_labelWindowTimer->start();
}

void AudioFeature::closeCaptionGate()
{
    m_captionsEnabled = false;
    m_captionGate->start();
}

void AudioFeature::powerOff()
{
    // Only the label window's timer stops; the caption gate's timer is left alone.
    m_labelWindowTimer->stop();
    m_labelWindow = false;
}
