#include "common/qt/timeline/render_mode.h"

#include "common/painter/animation/animation.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/diagnostics.h"
#include "common/qt/dialogs/dialog_processing.h"
#include "common/qt/timeline/video_encoder.h"
#include "common/qt/widgets/message_helpers.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryFile>
#include <algorithm>
#include <limits>

namespace
{
constexpr uint64_t kDefaultBudget = 104857600;

// The frames count as their pixel bytes plus a little of the cache's own; the cache itself 16.
uint64_t picture_bytes(QPixmap const* p)
{
    return p ? uint64_t(p->width()) * uint64_t(p->height()) * uint64_t(p->depth()) / 8 : 0;
}
} // namespace

RenderMode::RenderMode(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , mpDialog(new DialogProcessing(dialogParent))
    , mpEncoder(new VideoEncoder(this))
{
    mpDialog->setWindowTitle(tr("Rendering ..."));
    mpDialog->setWindowFlags(mpDialog->windowFlags() | Qt::WindowMinimizeButtonHint);
    connect(mpDialog, &DialogProcessing::Canceled, this, [this] { StartRender(false); });
    // Minimising the progress box takes the main window down with it.
    connect(mpDialog, &DialogProcessing::WindowStateChanged, this, [this] {
        if (mpDialog->windowState() != Qt::WindowNoState)
            if (QWidget* window = main_window_widget())
                window->showMinimized();
    });
    connect(mpEncoder, &VideoEncoder::Progress, this, &RenderMode::OnEncoderProgress);
    connect(mpEncoder, &VideoEncoder::Finished, this, &RenderMode::OnEncoderFinished);
}

RenderMode::~RenderMode()
{
    // The dialog belongs to its parent widget when it has one.
    if (mpDialog && !mpDialog->parent())
        delete mpDialog;
}

bool RenderMode::IsEncoding() const
{
    return mpEncoder->IsRunning();
}

uint64_t RenderMode::FreeBytes(uint64_t budget, uint64_t used, uint64_t available)
{
    uint64_t free = budget > used ? budget - used : 0;
    if (free > available)
        free = uint64_t(double(available) * 0.9);
    return free;
}

uint64_t RenderMode::ReadBudget()
{
    Settings settings;
    settings.beginGroup(QStringLiteral("animation"));
    bool ok = false;
    qulonglong const budget = settings.value(QStringLiteral("memory")).toString().trimmed().toULongLong(&ok);
    return ok ? uint64_t(budget) : kDefaultBudget;
}

bool RenderMode::Evict(AnimationFrameCache& cache, int current)
{
    if (cache.mImages.empty())
        return false;
    int const first = cache.mImages.begin()->first;
    int const last = cache.mImages.rbegin()->first;
    cache.Remove(current > last ? first : last, 1);
    return true;
}

bool RenderMode::HasRoom(AnimationFrameCache& cache, int current, uint64_t canvasBytes, uint64_t budget,
                         uint64_t available)
{
    uint64_t frame = canvasBytes;
    uint64_t used = 16;
    if (!cache.mImages.empty()) {
        uint64_t const pixels = picture_bytes(cache.mImages.begin()->second);
        frame = pixels + 16;
        used += uint64_t(cache.mImages.size()) * (pixels + 24);
    }
    uint64_t free = FreeBytes(budget, used, available);
    if (free <= 2 * frame && Evict(cache, current))
        free += frame;
    return frame < free;
}

bool RenderMode::KeyedSpan(int& first, int& last)
{
    bool any = false;
    for (auto const& track : Animation::Instance()->mKeyframes) {
        if (track.second.empty())
            continue;
        int const a = track.second.begin()->first, b = track.second.rbegin()->first;
        first = any ? std::min(first, a) : a;
        last = any ? std::max(last, b) : b;
        any = true;
    }
    return any;
}

bool RenderMode::PrepareFinalRender(QString* error)
{
    Animation* animation = Animation::Instance();
    if (animation->mMin > animation->mMax) {
        *error = tr("The start frame is after the end frame.");
        return false;
    }
    if (!FinalRenderSettings::Load(mValues, error))
        return false;
    if (mValues.IsVideo() && EncoderCommand::FindEncoder().isEmpty()) {
        *error = QStringLiteral("Failed to run FFmpeg: FFmpeg was not found");
        return false;
    }
    return mStore.Prepare(mValues, error);
}

void RenderMode::StartRender(bool start)
{
    // Listeners of the mode change may answer with a change of their own: an echo, not a request.
    if (start == mRenderMode || mSwitching)
        return;
    Animation* animation = Animation::Instance();
    bool const final = start ? animation->mFinalRenderRunning.load() : mFinal;
    if (!mpHost || !mpHost->HasLightField()) {
        if (final)
            emit FinalRenderFinished();
        return;
    }
    int const previous = animation->mCurrentFrame.load();
    if (start) {
        // A final render writes the whole range, so it begins at its first frame.
        if (final)
            animation->mCurrentFrame = animation->mMin;
        if (!animation->HasAnimation()) {
            if (final) {
                emit FinalRenderFinished();
                show_info(tr("Nothing was rendered: no keyframe lies between the start and end frames."));
            }
            return;
        }
        QString error;
        if (final && !PrepareFinalRender(&error)) {
            emit FinalRenderFinished();
            if (!error.isEmpty())
                show_error(error);
            return;
        }
    }
    mRenderMode = start;
    // The timeline and the keyboard leave the current frame to the render meanwhile.
    animation->mRenderMode = start;
    if (start)
        mFinal = final;
    mSwitching = true;
    emit RenderModeChanged(start);
    mSwitching = false;
    mpHost->SetInputEnabled(!start);
    if (!start) {
        // Cancel stops the encoder too: no later pass, the target stays as it was.
        mpEncoder->Cancel();
        if (mFinal) {
            mFinal = false;
            emit FinalRenderFinished();
            mpDialog->close();
        }
        return;
    }
    if (final) {
        // Every frame of the range is written, so the encoder finds all it counts.
        mFirst = animation->mMin;
        mLast = animation->mMax;
        Begin(mFirst, previous);
        if (!mRenderMode)
            return;
        emit ShowFrame(-1);
        mpDialog->SetRange(mFirst, mLast);
        int const current = animation->mCurrentFrame.load();
        mpDialog->Show(tr("%1/%2 (frame #%3)").arg(current - mFirst + 1).arg(mLast - mFirst + 1).arg(current));
        return;
    }
    mFirst = std::max(animation->mMin, animation->FirstRenderFrame());
    mLast = animation->LastKeyframeFrame();
    Begin(std::max(mFirst, previous), previous);
}

void RenderMode::Begin(int frame, int previous)
{
    if (frame != previous) {
        Advance(frame);
        return;
    }
    emit ShowFrame(frame);
    bool const changed = mpHost->TakeFieldsChanged();
    int const target = mpHost->TargetIterations();
    int const done = mpHost->IterationsDone();
    if (target == done && !changed) {
        // The picture on the canvas is this frame, finished: it is stored at once.
        mRequestedFrame = frame;
        mRepaintStarted = true;
        OnRepaintFinished(true, false, true);
        return;
    }
    if (target < done || done == 0 || changed) {
        Advance(frame);
        return;
    }
    // Interrupted short of its target: the render under way is this frame's, and it goes on.
    mRequestedFrame = frame;
    mRepaintStarted = true;
    mpHost->ContinueFrame(frame);
}

void RenderMode::Advance(int next)
{
    // Only a repaint that starts after this request renders the frame; one under way or finishing
    // now belongs to the frame before.
    mRequestedFrame = next;
    mRepaintStarted = false;
    Animation::Instance()->mCurrentFrame = next;
    emit ShowFrame(next);
    mpHost->GoToFrame(next);
}

void RenderMode::OnRepaintStarted()
{
    if (!mRenderMode || !mpHost || !mpHost->HasLightField())
        return;
    Animation* animation = Animation::Instance();
    int const current = animation->mCurrentFrame.load();
    if (current != mRequestedFrame)
        return;
    if (!mFinal && animation->mFrameCache.IsValid(current)) {
        // Already cached with the current stamp: no need to render it again.
        if (current + 1 > mLast)
            StartRender(false);
        else
            Advance(current + 1);
        return;
    }
    if (!mFinal)
        animation->InvalidateCurrentFrame();
    mRepaintStarted = true;
}

void RenderMode::OnRepaintFinished(bool highQuality, bool, bool)
{
    if (!highQuality || !mRenderMode || !mpHost || !mpHost->HasLightField() || mpEncoder->IsRunning())
        return;
    int const frame = Animation::Instance()->mCurrentFrame.load();
    // A finish counts only for the frame whose repaint started after it was asked for.
    if (!mRepaintStarted || frame != mRequestedFrame)
        return;
    if (mpHost->TargetIterations() != mpHost->IterationsDone())
        return;
    mRepaintStarted = false;
    if (mFinal)
        FinalFrameDone(frame);
    else
        CacheFrameDone(frame);
}

void RenderMode::FinalFrameDone(int frame)
{
    if (frame < mFirst || frame > mLast)
        return;
    // The files hold the artwork as an export does, without the margin around it.
    QImage const picture = mpHost->CopyFrame(true);
    QString error;
    if (picture.isNull()) {
        EndWithError(tr("Not enough memory for animation."));
        return;
    }
    if (!mStore.Write(frame, picture, &error)) {
        EndWithError(error);
        return;
    }
    // Frames outside the keyed span show the boundary picture: copied, not rendered again.
    int next = frame + 1;
    int keyFirst = 0, keyLast = 0;
    if (!KeyedSpan(keyFirst, keyLast))
        keyFirst = keyLast = frame;
    auto clamp = [&](int f) { return std::max(keyFirst, std::min(keyLast, f)); };
    while (next <= mLast && clamp(next) == clamp(next - 1)) {
        if (!mStore.CopyFrame(next - 1, next, &error)) {
            EndWithError(error);
            return;
        }
        ++next;
    }
    if (mpDialog->isVisible()) {
        mpDialog->SetText(tr("%1/%2 (frame #%3)").arg(next - mFirst + 1).arg(mLast - mFirst + 1).arg(next));
        mpDialog->SetValue(next - 1);
    }
    if (next <= mLast) {
        Advance(next);
        return;
    }
    if (mValues.IsVideo())
        StartEncoding();
    else
        StartRender(false);
}

void RenderMode::CacheFrameDone(int frame)
{
    Animation* animation = Animation::Instance();
    AnimationFrameCache& cache = animation->mFrameCache;
    QSize const canvas = mpHost->CanvasSize();
    uint64_t const canvasBytes = uint64_t(std::max(0, canvas.width())) * uint64_t(std::max(0, canvas.height())) * 4;
    bool stored = HasRoom(cache, frame, canvasBytes, ReadBudget(), get_available_physical_memory());
    if (stored) {
        stored = exec_with_memory_retry(
            [&] {
                // The canvas paints cached frames in place of its whole picture.
                QImage const picture = mpHost->CopyFrame(false);
                if (picture.isNull())
                    throw std::bad_alloc();
                auto* pixmap = new QPixmap(QPixmap::fromImage(picture));
                if (pixmap->isNull()) {
                    delete pixmap;
                    throw std::bad_alloc();
                }
                cache.Put(frame, pixmap, mpHost->TargetIterations());
            },
            [&] { return Evict(cache, frame); });
    }
    if (!stored) {
        EndWithError(tr("Not enough memory for animation."));
        return;
    }
    if (frame + 1 > mLast)
        StartRender(false);
    else
        Advance(frame + 1);
}

void RenderMode::StartEncoding()
{
    int const count = mLast - mFirst + 1;
    mpDialog->SetText(tr("Encoding frame #%1").arg(0));
    mpDialog->SetRange(0, count);
    mpDialog->SetValue(0);
    // The video is written beside its target and takes the target's name once it is complete.
    QTemporaryFile partial(QDir::cleanPath(mValues.mPath) + QStringLiteral("/.") + mValues.mFileName +
                           QStringLiteral(".XXXXXX.") + mValues.mFormat);
    partial.setAutoRemove(false);
    if (!partial.open()) {
        EndWithError(QStringLiteral("Encoding failed (cannot write into %1)").arg(mValues.mPath));
        return;
    }
    // The video is the user's file: readable like any other, not private as temporary files are.
    partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
    QString const temporary = partial.fileName();
    partial.close();
    EncoderCommand command;
    QString error;
    if (!EncoderCommand::Build(mValues, mFirst, count, mStore.FrameFolder(), EncoderCommand::FindEncoder(),
                               temporary, command, &error)) {
        QFile::remove(temporary);
        EndWithError(error);
        return;
    }
    mpEncoder->Start(command);
}

void RenderMode::OnEncoderProgress(int frame, int pass)
{
    QString text = tr("Encoding frame #%1").arg(frame);
    if (pass > 1)
        text += QStringLiteral(" pass 2");
    mpDialog->SetText(text);
    mpDialog->SetValue(frame);
}

void RenderMode::OnEncoderFinished(bool ok, QString message)
{
    if (!mRenderMode)
        return;
    if (ok)
        StartRender(false);
    else if (!message.isEmpty())
        EndWithError(message);
}

void RenderMode::EndWithError(QString const& message)
{
    // Render mode ends before the message, so the user is not held in it while reading.
    StartRender(false);
    show_error(message);
}
