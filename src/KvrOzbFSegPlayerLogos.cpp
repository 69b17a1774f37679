// The player wrapper's station logos: fetched from the engine's channel
// information, handed to the logo writer (ImageMakeThread) when new or
// changed, and made into an image file.
#include "KvrOzbFSegPlayer_p.h"

#include "ISDBtUtil.h"
#include "ImageMakeThread.h"
#include "KelpAppLog.h"
#include "PixelOrder.h"

#include <QImage>

#include <cstring>
#include <memory>
#include <vector>

// Passes the size check to logoFitsRecord. A logo that is too big is logged with its channel and
// network and returns false, so every caller drops that logo instead of writing it into the
// buffer.
bool KvrOzbFSegPlayer::logoFits(int channelNumber, int networkID, int width, int height) const
{
    if (logoFitsRecord(width, height))
        return true;
    LOG_H_ERROR("[%s] LogoImage(c:%d)(n:%d) W(%d) H(%d) is larger than the logo buffer", "logoFits",
          channelNumber, networkID, width, height);
    return false;
}

void KvrOzbFSegPlayer::queueLogo(int channelNumber, int serviceID, int networkID, int width,
                                 int height, const unsigned char* bgra)
{
    auto item = std::make_shared<tagDbIconItem>();
    // The whole item is zeroed byte by byte before it is filled. This relies on tagDbIconItem
    // holding plain data only.
    memset(item.get(), 0, sizeof(tagDbIconItem));
    // The byte count is worked out in size_t, so a 200×100 logo gives 80000 bytes without int
    // overflow. Callers reach here only after logoFits has accepted the size.
    pixelorder::bgraToRgba(item->pixels, bgra, static_cast<size_t>(width) * height * 4);
    item->width = width;
    item->height = height;
    item->channelNumber = channelNumber;
    item->serviceID = serviceID;
    item->networkID = networkID;
    // The logo writer thread makes the file from this item, and the shared_ptr keeps the item
    // alive until it does.
    m_pImageMakeThread->pushData(item);
}

std::shared_ptr<ChannelInfoOut> KvrOzbFSegPlayer::channelInfoWithLogo(const char* who, int channelNumber,
                                                                       int serviceID, LogoAgain again)
{
    auto out = std::make_shared<ChannelInfoOut>();
    const int r = query("getChannelInfo", -1, kRefusedBusy, [&](dtv::ISDBTPlayer* engine) {
        return callChannelInfo(engine, channelNumber, serviceID, out.get());
    });
    // A refused call is treated like a failure: the caller gets nullptr and takes no channel
    // information at all.
    if (r == kRefusedBusy)
        return nullptr;
    if (r != 0) {
        LOG_H_ERROR("[%s]=======> m_pPlayer->getChannelInfo fail(%d).", who, r);
        return nullptr;
    }
    // The service on air names its network (0 is none); a station's fetch
    // takes the network the engine gives.
    const int networkID = out->networkID, width = out->logoWidth, height = out->logoHeight;
    // Only the on-air fetch (IfFileMissing) requires network 1 or above. For example, networkID 0
    // goes on with Always or Never but returns without a logo with IfFileMissing.
    const int firstNetworkID = again == LogoAgain::IfFileMissing ? 1 : 0;
    if (networkID < firstNetworkID || width <= 0 || height <= 0)
        return out;
    if (!logoFits(channelNumber, networkID, width, height))
        return out;
    // m_logoMap holds the last size queued for each network. The lock guards it while it is read,
    // updated and dumped.
    QMutexLocker logoLock(&m_logoLock);
    auto it = m_logoMap.find(networkID);
    if (it != m_logoMap.end()) {
        const bool same = it->second == std::make_pair(width, height);
        // A changed size is always queued again. With the same size, Never skips, IfFileMissing
        // skips only when the file already exists, and Always queues again.
        if (!same)
            LOG_I("[%s] LogoImage(c:%d)(n:%d) is changed - W(%d->%d) H(%d->%d)", who, channelNumber, networkID,
                  it->second.first, width, it->second.second, height);
        else if (again == LogoAgain::Never || (again == LogoAgain::IfFileMissing && checkLogoImage(networkID)))
            return out;
    }
    LOG_I("[%s] LogoImage(c:%d)(n:%d) Width : %d / Height : %d", who, channelNumber, networkID, width, height);
    // The size is recorded before queueing, so the next fetch of the same size can be skipped.
    m_logoMap[networkID] = std::make_pair(width, height);
    queueLogo(channelNumber, serviceID, networkID, width, height, out->logo);
    int pos = 0;
    for (const auto& e : m_logoMap)
        LOG_I("[%s] [%d] (%d)[(%d), (%d)]", who, pos++, e.first, e.second.first, e.second.second);
    return out;
}

void KvrOzbFSegPlayer::getStationlLogo(int modeType, int channelNumber, int serviceID, bool force)
{
    (void)modeType;
    // modeType is not used and the channel information is thrown away, so the only effect is the
    // logo being queued. force chooses Always over Never.
    channelInfoWithLogo(__func__, channelNumber, serviceID, force ? LogoAgain::Always : LogoAgain::Never);
}

bool KvrOzbFSegPlayer::checkLogoImage(int networkID)
{
    const QString name = sutil::makeLogoName(ImageMakeThread::logoDirectory(), networkID);
    // An empty name counts as a missing file.
    return !name.isEmpty() && sutil::FileExists(name.toLocal8Bit().constData());
}

void KvrOzbFSegPlayer::makeLogoImage(int channelNumber, int networkID, int width, int height,
                                     unsigned char* bgra)
{
    // Network 0 is accepted here, unlike the on-air fetch.
    if (width < 1 || height < 1 || networkID < 0 || !bgra)
        return;
    if (!logoFits(channelNumber, networkID, width, height))
        return;
    // The buffer is a zeroed buffer of kLogoBufferBytes, not one sized to width*height*4.
    std::vector<unsigned char> rgba(kLogoBufferBytes, 0);
    pixelorder::bgraToRgba(rgba.data(), bgra, static_cast<size_t>(width) * height * 4);
    const QString path = sutil::makeLogoName(ImageMakeThread::logoDirectory(), networkID);
    // This QImage constructor uses rgba's memory without copying it, so rgba must outlive the
    // image. Each row is width*4 bytes.
    QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    if (image.save(path, "PNG"))
        LOG_I("[%s] save the image(%s)", __func__, path.toLocal8Bit().constData());
    else
        LOG_I("[%s] Could not save the image(%s)", __func__, path.toLocal8Bit().constData());
    // The signal is sent whether or not the save worked.
    emit notifyLogoImageCreated(channelNumber, networkID);
}

void KvrOzbFSegPlayer::onSendSaveLogoComplete(int channelNumber, int networkID, QString name)
{
    LOG_I("[%s] channelNumber(%d) networkID(%d) name(%s)", __func__, channelNumber, networkID,
          name.toLocal8Bit().constData());
    // A completion from the logo writer is passed on only for networks above 0.
    if (networkID > 0)
        emit notifyLogoImageCreated(channelNumber, networkID);
}
