/*
 * Turns recorded pointer states into whitespace-separated text and back, and moves that text to
 * and from files through Qt. Save and Load handle the files and hand the text to Write and Read,
 * which alone know the layout. Read fills temporaries and commits them only after the header has
 * been read, so a failed read leaves the recorder as it was.
 */
#include "common/painter/core/mouse_recorder.h"

#include <QFile>
#include <QSaveFile>
#include <istream>
#include <ostream>
#include <sstream>

MouseRecorder::MouseRecorder() = default;

void MouseRecorder::Write(std::ostream& out) const
{
    out << mWidth << " " << mHeight << " ";
    mViewTransform.Write(out);
    out << "\n" << std::flush;
    for (Mouse const& m : mEvents) {
        // Release points and history are not written, so a state read back has them at their
        // defaults.
        out << m.mX << " " << m.mY << " " << m.mPrevX << " " << m.mPrevY << " " << m.mPressX << " "
            << m.mPressY << " " << (m.mMoved ? 1 : 0) << " " << m.mButton << "\n"
            << std::flush;
    }
}

bool MouseRecorder::Read(std::istream& in)
{
    int width = 0;
    int height = 0;
    // The extraction, the size checks and the early return come before any member is touched, so a
    // bad header changes nothing.
    if (!(in >> width >> height) || width <= 0 || height <= 0)
        return false;
    Transform2D view;
    view.Read(in);
    if (!in)
        return false;
    std::vector<Mouse> events;
    for (;;) {
        Mouse m;
        int moved = 0;
        int button = 0;
        // A line that fails to parse, or is cut short, ends the list; the states read so far are
        // kept and Read still returns true.
        if (!(in >> m.mX >> m.mY >> m.mPrevX >> m.mPrevY >> m.mPressX >> m.mPressY >> moved >> button))
            break;
        // Any other value marks the line as damaged, and reading stops there just as it does for a
        // parse failure.
        if (moved != 0 && moved != 1)
            break;
        m.mMoved = moved == 1;
        m.mButton = button;
        events.push_back(m);
    }
    mWidth = width;
    mHeight = height;
    mViewTransform = view;
    mEvents = std::move(events);
    return true;
}

bool MouseRecorder::Save(QString const& path) const
{
    std::ostringstream text;
    Write(text);
    std::string const bytes = text.str();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write is cancelled, so nothing partial reaches the target path.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool MouseRecorder::Load(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray const bytes = file.readAll();
    // A read error is reported separately, because readAll on its own would return partial data.
    if (file.error() != QFileDevice::NoError)
        return false;
    std::istringstream in(std::string(bytes.constData(), size_t(bytes.size())));
    return Read(in);
}
