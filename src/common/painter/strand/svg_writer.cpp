/*
 * Writes a mesh of sampled strand points as an SVG document through a QSaveFile, so the target
 * file is only replaced when WriteAndFinish commits a complete document. SvgGrid thins the mesh:
 * grid rows and columns map to mesh indices by fixed steps, while the first and last used mesh
 * rows and the first two and last two used mesh columns are always kept. Any index outside the
 * allocated mesh reads as a zero point. Write clamps the used counts, derives the grid's extent,
 * writes the header and hands the grid to one of five writers. Those emit circles, polygons,
 * strand paths, cell outlines or patches, with cell and patch opacity taken from area and
 * intensity through the source image's opacity table.
 */
#include "common/painter/strand/svg_writer.h"

#include "common/painter/app/app_info.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/base/geometry.h"
#include "common/painter/image/image_one_frame.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <stdexcept>

namespace
{
// Default-constructed point returned for every out-of-range lookup, so writers may read neighbours
// past the edges.
SvgMeshPoint const zero_point;

// Fixed notation with three decimals, a point as separator, whatever the locale. A value that is
// not finite is written as 0.000 so that every document stays readable.
void write_float(QTextStream& out, float v)
{
    if (!std::isfinite(v))
        v = 0.0f;
    // The largest float has 39 digits before the point, so the fixed form with sign, point and
    // three decimals fits in 64 characters; 1.23456 is written as 1.235.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed, 3);
    out << QLatin1String(buffer, int(result.ptr - buffer));
}

float sixth_power(float v)
{
    return float(std::pow(double(v), 6.0));
}
} // namespace

// Negative sizes become 0, the points are value-initialised, and both used counts start at the
// full size.
SvgMesh::SvgMesh(int rows, int cols)
    : mpPoints(new SvgMeshPoint[size_t(std::max(rows, 0)) * size_t(std::max(cols, 0))]())
    , mRows(std::max(rows, 0))
    , mCols(std::max(cols, 0))
    , mRowsUsed(std::max(rows, 0))
    , mColsUsed(std::max(cols, 0))
{}

std::ostream& operator<<(std::ostream& os, SvgMesh const& mesh)
{
    os << "SvgMesh(mRows=" << mesh.mRows << ", mCols=" << mesh.mCols << ", mRowsUsed=" << mesh.mRowsUsed
       << ", mColsUsed=" << mesh.mColsUsed << ")\n";
    // Prints every allocated point, not only the used ones.
    for (int i = 0; i < mesh.mRows; ++i) {
        for (int j = 0; j < mesh.mCols; ++j) {
            SvgMeshPoint const& p = mesh.At(i, j);
            os << "[" << p.x << ", " << p.y << "]"
               << ","
               << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")"
               << "," << p.intensity << "; ";
        }
        os << "\n";
    }
    return os;
}

// Grid row r maps to mesh row r * mRowStep, but the last grid row always lands on the last used
// mesh row: with 10 used rows and step 4, mLastRow is 2 and rows 0, 1 and 2 map to 0, 4 and 9.
int SvgGrid::MeshRow(int r) const
{
    if (r == 0)
        return 0;
    if (r == mLastRow)
        return mpMesh->mRowsUsed - 1;
    return r * mRowStep;
}

// The first two and last two grid columns map to the first two and last two used mesh columns, and
// the rest to every mColumnStep-th column after 1. With 20 used columns and step 5, mLastColumn is
// 6 and columns 0 to 6 map to 0, 1, 6, 11, 16, 18 and 19.
int SvgGrid::MeshColumn(int c) const
{
    if (c == 0)
        return 0;
    if (c == 1)
        return 1;
    if (c == mLastColumn)
        return mpMesh->mColsUsed - 1;
    if (c == mLastColumn - 1)
        return mpMesh->mColsUsed - 2;
    return (c - 1) * mColumnStep + 1;
}

SvgMeshPoint const& SvgGrid::MeshPoint(int row, int col) const
{
    // Bounds are checked against the allocated size, not the used counts.
    if (!mpMesh || row < 0 || col < 0 || row >= mpMesh->mRows || col >= mpMesh->mCols)
        return zero_point;
    return mpMesh->At(row, col);
}

SvgMeshPoint const& SvgGrid::P(int r, int c) const
{
    return MeshPoint(MeshRow(r), MeshColumn(c));
}

SvgWriter::SvgWriter(QString const& path, int x0, int y0, int x1, int y1, ImageOneFrame* source)
    : mpFile(new QSaveFile(path))
    , mX0(x0)
    , mY0(y0)
    , mX1(x1)
    , mY1(y1)
    , mpSource(source)
{
    // A file that cannot be opened fails construction with a translated message.
    if (!mpFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error(QObject::tr("Can not open file for writing: '%1'").arg(path).toUtf8().toStdString());
}

SvgWriter::~SvgWriter()
{
    // An unfinished document never replaces the target.
    if (mpFile && mpFile->isOpen())
        mpFile->cancelWriting();
}

QIODevice* SvgWriter::GetFile() const
{
    return mpFile.get();
}

bool SvgWriter::WriteAndFinish()
{
    // After a commit or a discard the file is closed, so a second call returns false.
    if (!mpFile || !mpFile->isOpen())
        return false;
    if (!Write(mpFile.get())) {
        Discard();
        return false;
    }
    // Only a successful commit replaces the target.
    return mpFile->commit();
}

void SvgWriter::Discard()
{
    if (mpFile && mpFile->isOpen()) {
        mpFile->cancelWriting();
        mpFile->commit(); // closes it and removes the temporary file
    }
}

bool SvgWriter::Write(QIODevice* device)
{
    if (!device || !device->isOpen() || !mpMesh)
        return false;
    SvgGrid grid;
    grid.mpMesh = mpMesh.get();
    // Steps below 1 are taken as 1 so the divisions and index mapping stay defined.
    grid.mRowStep = std::max(1, mRowStep);
    grid.mColumnStep = std::max(1, mColumnStep);
    // The used counts never reach past what is allocated.
    mpMesh->mRowsUsed = std::min(std::max(mpMesh->mRowsUsed, 0), mpMesh->mRows);
    mpMesh->mColsUsed = std::min(std::max(mpMesh->mColsUsed, 0), mpMesh->mCols);
    // Four used columns are the fixed end columns and the interior is counted in steps: 20 used
    // columns with step 5 give n 3 and grid columns 0 to 6.
    const int n = (mpMesh->mColsUsed - 4) / grid.mColumnStep;
    grid.mLastColumn = n + 3;
    grid.mSecondLastColumn = n + 2;
    grid.mLastRow = (mpMesh->mRowsUsed - 1) / grid.mRowStep;

    QTextStream out(device);
    out.setCodec("UTF-8");
    // Width and height count both edge pixels; an inverted rectangle gives 0 by 0.
    int w = mX1 - mX0 + 1;
    int h = mY1 - mY0 + 1;
    if (mX0 > mX1 || mY0 > mY1) {
        w = 0;
        h = 0;
    }
    // The header comment names the host taken from website_url.
    const QString host = QUrl(website_url()).host();
    out << "<?xml version=\"1.0\" standalone=\"no\"?>\n";
    out << "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
    out << "<!-- Created with Velk Painter (http://" << host << "/products/velkpainter/) -->\n";
    out << "<svg\n";
    out << "\txmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n";
    out << "\txmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n";
    out << "\txmlns:svg=\"http://www.w3.org/2000/svg\"\n";
    out << "\txmlns=\"http://www.w3.org/2000/svg\"\n";
    out << "\tversion=\"1.1\"\n";
    out << "\twidth=\"" << w << "\"\n";
    out << "\theight=\"" << h << "\">\n";
    out << "\t<desc>Velk Painter</desc>\n";
    out << "\t<g>\n";

    switch (mMode) {
    case SvgWriterMode::GRID_POINTS:
        WriteGridPoints(out, grid);
        break;
    case SvgWriterMode::POLYGONS:
        WritePolygons(out, grid);
        break;
    case SvgWriterMode::STRAND_PATHS:
        WriteStrandPaths(out, grid, 1);
        break;
    case SvgWriterMode::CELL_CURVES:
        WriteCellCurves(out, grid);
        break;
    case SvgWriterMode::PATCHES:
        WritePatches(out, grid, mPatchRows, mPatchColumns);
        break;
    // An unknown mode leaves the document unclosed and returns false, so WriteAndFinish discards
    // it.
    default:
        out.flush();
        return false;
    }
    out << "\t</g>\n</svg>\n";
    out.flush();
    // True only if the stream reports no write error.
    return out.status() == QTextStream::Ok;
}

void SvgWriter::Point(QTextStream& out, SvgMeshPoint const& p)
{
    // Coordinates are made relative to the export rectangle's top-left corner.
    write_float(out, p.x - float(mX0));
    out << ',';
    write_float(out, p.y - float(mY0));
}

void SvgWriter::Segment(QTextStream& out, SvgMeshPoint const& q0, SvgMeshPoint const& q1, SvgMeshPoint const& q2,
                        SvgMeshPoint const& q3)
{
    SvgMeshPoint c1;
    SvgMeshPoint c2;
    // Turns the Catmull-Rom span from q1 to q2 into a cubic Bezier with control points q1 + (q2 -
    // q0)/6 and q2 - (q3 - q1)/6. The path must already stand at q1. Passing each end twice, as in
    // Segment(a, a, b, b), gives a straight line.
    c1.x = (6.0f * q1.x + q2.x - q0.x) * 0.16666667f;
    c1.y = (6.0f * q1.y + q2.y - q0.y) * 0.16666667f;
    c2.x = (6.0f * q2.x + q1.x - q3.x) * 0.16666667f;
    c2.y = (6.0f * q2.y + q1.y - q3.y) * 0.16666667f;
    out << 'C';
    Point(out, c1);
    out << ' ';
    Point(out, c2);
    out << ' ';
    Point(out, q2);
}

float SvgWriter::CurveValue(float area, float intensity) const
{
    // Intensity per unit area, times 65280 and divided by mDensityScale, indexes the opacity
    // table: intensity 0.5 over area 65.28 with scale 1 gives index 500.
    const float q = (intensity * (65280.0f / area)) / float(mDensityScale);
    // Negative, huge, infinite and undefined quotients all lie off the curve.
    if (!(q >= 0.0f && q < 100000.0f))
        return 1.0f;
    const int index = int(q);
    // Indices up to 99999 are read; without a source or a table the value is 1.
    if (index > 99999 || !mpSource || !mpSource->GetOpacityTable())
        return 1.0f;
    return mpSource->GetOpacityTable()[index];
}

void SvgWriter::CellOpacity(SvgMeshPoint const* const corners[4], float intensity, float* fill, float* stroke,
                            float* width)
{
    float v;
    float V;
    // V is the fill opacity and its sixth power the stroke opacity, scaled by the area for cells
    // under one square pixel: V 0.5 gives 0.015625, halved for an area of 0.5. The constant case
    // is not scaled by area.
    if (mUseConstantOpacity) {
        V = mConstantOpacity;
        v = sixth_power(V);
    } else {
        const Coord2d<float> pts[4] = {{corners[0]->x, corners[0]->y},
                                       {corners[1]->x, corners[1]->y},
                                       {corners[2]->x, corners[2]->y},
                                       {corners[3]->x, corners[3]->y}};
        const float a = std::fabs(polygon_area(pts, 4));
        V = CurveValue(a, intensity);
        v = sixth_power(V);
        if (a < 1.0f)
            v = v * a;
    }
    *width = 0.5f;
    // An enabled stroke replaces the derived stroke opacity and the 0.5 width with the set values;
    // the fill stays.
    if (mStrokeEnabled) {
        v = mStrokeOpacity;
        *width = mStrokeWidth;
    }
    *fill = V;
    *stroke = v;
}

void SvgWriter::SurfaceStyle(QTextStream& out, SvgMeshPoint const& colour, float fill, float stroke, float width)
{
    // Opens with a quote that closes the caller's open points or d attribute, and closes the
    // element.
    out << "\" style=\"fill:rgb(" << int(colour.r) << ',' << int(colour.g) << ',' << int(colour.b)
        << ");fill-opacity:";
    write_float(out, fill);
    out << ";stroke:rgb(" << int(colour.r) << ',' << int(colour.g) << ',' << int(colour.b) << ");stroke-opacity:";
    write_float(out, stroke);
    out << ";stroke-width:";
    write_float(out, width);
    out << "\"/>\n";
}

void SvgWriter::WriteGridPoints(QTextStream& out, SvgGrid const& grid)
{
    const int C = grid.mLastColumn;
    if (C < 0)
        return;
    for (int r = 0; r <= grid.mLastRow; ++r) {
        for (int c = 0; c <= C; ++c) {
            SvgMeshPoint const& p = grid.P(r, c);
            out << "<circle cx=\"";
            write_float(out, p.x - float(mX0));
            out << "\" cy=\"";
            write_float(out, p.y - float(mY0));
            // The point's grid row and column are written as its red and green values.
            out << "\" r=\"0.500\" style=\"fill:rgb(" << r << ',' << c << ",0);stroke:rgb(" << r << ',' << c
                << ",0)\" />\n";
        }
    }
}

void SvgWriter::WritePolygons(QTextStream& out, SvgGrid const& grid)
{
    const int C = grid.mLastColumn;
    const int R = grid.mLastRow;
    if (C <= 1 || R <= 0)
        return;
    // Cells begin between grid columns 1 and 2, so column 0 is never a left edge. Corners run down
    // the left edge and back up the right, and the top-left corner gives colour and intensity.
    for (int c = 2; c <= C; ++c) {
        for (int r = 0; r <= R - 1; ++r) {
            SvgMeshPoint const* corners[4] = {&grid.P(r, c - 1), &grid.P(r + 1, c - 1), &grid.P(r + 1, c),
                                              &grid.P(r, c)};
            float fill, stroke, width;
            CellOpacity(corners, corners[0]->intensity, &fill, &stroke, &width);
            out << "<polygon points=\"";
            for (SvgMeshPoint const* p : corners) {
                Point(out, *p);
                out << ' ';
            }
            SurfaceStyle(out, *corners[0], fill, stroke, width);
        }
    }
}

void SvgWriter::WriteStrandPaths(QTextStream& out, SvgGrid const& grid, int rowStep)
{
    const int C = grid.mLastColumn;
    const int R = grid.mLastRow;
    if (C < 2 || R < 0)
        return;
    rowStep = std::max(1, rowStep);
    // rowStep thins the rows; both callers pass 1.
    for (int r = 0; r <= R; r += rowStep) {
        unsigned int colour = grid.P(r, 0).ColorWord();
        SvgMeshPoint const* style = &grid.P(r, 0);
        int k = 1;
        bool rowDone = false;
        while (!rowDone) {
            out << "<path d=\"M";
            // Each path is a spline from column k through column C - 1; column 0, column C and the
            // column before a split serve only as tangent neighbours.
            Point(out, grid.P(r, k));
            int next = -1;
            for (int j = k; j <= C - 2; ++j) {
                Segment(out, grid.P(r, j - 1), grid.P(r, j), grid.P(r, j + 1), grid.P(r, j + 2));
                if (j == C - 2)
                    break;
                // A colour change ends the path after the segment just written, at column j + 1,
                // where the next path starts; that path's colour and opacity come from column next
                // + 1.
                if (grid.P(r, j).ColorWord() != colour) {
                    next = j + 1;
                    break;
                }
            }
            out << "\" style=\"stroke:rgb(" << int(style->r) << ',' << int(style->g) << ',' << int(style->b)
                << ");stroke-opacity:";
            write_float(out, style->intensity);
            out << ";fill:none\"/>\n";
            if (next < 0) {
                rowDone = true;
            } else {
                k = next;
                style = &grid.P(r, next + 1);
                colour = style->ColorWord();
            }
        }
    }
}

void SvgWriter::WriteCellCurves(QTextStream& out, SvgGrid const& grid)
{
    const int N = grid.mLastColumn - 3;
    const int R = grid.mLastRow;
    // Nothing is written when mLastColumn is below 1 or there are fewer than four grid rows; rows
    // run from 1 to R - 2 so each cell has one grid row above it and two below.
    if (N < -2 || R <= 2)
        return;
    for (int c = 0; c <= grid.mLastColumn - 1; ++c) {
        for (int r = 1; r <= R - 2; ++r)
            WriteCellCurve(out, grid, r, c);
    }
}

void SvgWriter::WriteCellCurve(QTextStream& out, SvgGrid const& grid, int r, int c)
{
    SvgMeshPoint const& tl = grid.P(r, c);
    SvgMeshPoint const& bl = grid.P(r + 1, c);
    SvgMeshPoint const& br = grid.P(r + 1, c + 1);
    SvgMeshPoint const& tr = grid.P(r, c + 1);
    // Colour and intensity come from the point two grid rows below and one column right of the
    // cell's top-left corner.
    SvgMeshPoint const& colour = grid.P(r + 2, c + 1);
    SvgMeshPoint const* corners[4] = {&tl, &bl, &br, &tr};
    float fill, stroke, width;
    CellOpacity(corners, colour.intensity, &fill, &stroke, &width);
    out << "<path d=\"M";
    Point(out, tl);
    // The left and right edges are splines with the rows above and below as tangents, the right
    // one run bottom to top with its neighbours reversed; the bottom and top edges are straight
    // because their ends are passed twice.
    Segment(out, grid.P(r - 1, c), tl, bl, grid.P(r + 2, c));
    Segment(out, bl, bl, br, br);
    Segment(out, grid.P(r + 2, c + 1), br, tr, grid.P(r - 1, c + 1));
    Segment(out, tr, tr, tl, tl);
    SurfaceStyle(out, colour, fill, stroke, width);
}

void SvgWriter::GetPatchOpacity(SvgGrid const& grid, int top, int bottom, int left, int right, float* fill,
                                float* stroke)
{
    // Works on mesh cells, not grid cells: the patch bounds are mapped to mesh indices and every
    // mesh cell between them is visited.
    const int i0 = grid.MeshRow(top);
    const int i1 = grid.MeshRow(bottom);
    const int j0 = grid.MeshColumn(left);
    const int j1 = grid.MeshColumn(right);
    const int rows = i1 - i0;
    const int cols = j1 - j0;
    // An empty or inverted range gives zero opacity.
    if (rows <= 0 || cols <= 0) {
        *fill = 0.0f;
        *stroke = 0.0f;
        return;
    }
    float sum = 0.0f;
    float areas = 0.0f;
    for (int i = i0; i < i1; ++i) {
        for (int j = j0 + 1; j <= j1; ++j) {
            SvgMeshPoint const& a = grid.MeshPoint(i, j - 1);
            SvgMeshPoint const& b = grid.MeshPoint(i + 1, j - 1);
            SvgMeshPoint const& c = grid.MeshPoint(i + 1, j);
            SvgMeshPoint const& d = grid.MeshPoint(i, j);
            const Coord2d<float> pts[4] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {d.x, d.y}};
            const float area = std::fabs(polygon_area(pts, 4));
            areas += area;
            // Each cell's intensity is taken from its bottom-right corner.
            sum += CurveValue(area, c.intensity);
        }
    }
    // The mean over the rows * cols cells visited, counted in 64 bits so large meshes cannot
    // overflow; the stroke then follows CellOpacity's rule with the patch's total area.
    const float V = sum / float(int64_t(rows) * int64_t(cols));
    float v = sixth_power(V);
    if (areas < 1.0f)
        v = v * areas;
    *fill = V;
    *stroke = v;
}

void SvgWriter::WritePatch(QTextStream& out, SvgGrid const& grid, int t, int b, int l, int e, float fill,
                           float stroke, float width)
{
    out << "<path d=\"M";
    Point(out, grid.P(t, e));
    // Down the right column, clamped at both ends.
    for (int r = t; r < b; ++r) {
        SvgMeshPoint const& q1 = grid.P(r, e);
        SvgMeshPoint const& q2 = grid.P(r + 1, e);
        // At the patch's first and last rows the end point doubles as its own neighbour, so the
        // edge does not bend toward rows outside the patch.
        Segment(out, r == t ? q1 : grid.P(r - 1, e), q1, q2, r + 1 == b ? q2 : grid.P(r + 2, e));
    }
    // Along the bottom row, right to left, with the columns beyond as neighbours.
    for (int c = e; c > l; --c)
        Segment(out, grid.P(b, c + 1), grid.P(b, c), grid.P(b, c - 1), grid.P(b, c - 2));
    // Up the left column, clamped.
    for (int r = b; r > t; --r) {
        SvgMeshPoint const& q1 = grid.P(r, l);
        SvgMeshPoint const& q2 = grid.P(r - 1, l);
        Segment(out, r == b ? q1 : grid.P(r + 1, l), q1, q2, r - 1 == t ? q2 : grid.P(r - 2, l));
    }
    // Along the top row back to the start.
    for (int c = l; c < e; ++c)
        Segment(out, grid.P(t, c - 1), grid.P(t, c), grid.P(t, c + 1), grid.P(t, c + 2));
    // The patch takes its colour from its top-left grid point.
    SurfaceStyle(out, grid.P(t, l), fill, stroke, width);
}

void SvgWriter::WritePatches(QTextStream& out, SvgGrid const& grid, int p, int q)
{
    const int R = grid.mLastRow;
    const int C = grid.mLastColumn;
    const int N = C - 3;
    // A single grid row has no cells, so the strands are written as paths instead.
    if (R < 1) {
        WriteStrandPaths(out, grid, 1);
        return;
    }
    if (N < 0)
        return;
    if (p < 2)
        p = 2;
    if (q < 1)
        q = 1;
    // Column spans cover grid columns 1 to C - 1 and share their edge columns, leaving columns 0
    // and C as tangent neighbours: with C 7 and q 2 the spans are 1-3, 3-5 and 5-6.
    for (int start = 1; start <= C - 2; start += q) {
        const int span = std::min(q, C - 1 - start);
        const int l = start;
        const int e = start + span;
        // Row bands advance by p - 1 so neighbouring patches share a row: with R 5 and p 3 the
        // bands are rows 0-2, 2-4 and 4-5.
        for (int top = 0; top < R; top += p - 1) {
            const int rows = std::min(p, R + 1 - top);
            const int b = top + rows - 1;
            float fill, stroke;
            // The constant case takes no area into account.
            if (mUseConstantOpacity) {
                fill = mConstantOpacity;
                stroke = sixth_power(fill);
            } else {
                GetPatchOpacity(grid, top, b, l, e, &fill, &stroke);
            }
            float width = 0.5f;
            if (mStrokeEnabled) {
                stroke = mStrokeOpacity;
                width = mStrokeWidth;
            }
            WritePatch(out, grid, top, b, l, e, fill, stroke, width);
        }
    }
}
