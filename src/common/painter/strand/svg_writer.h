#pragma once

#include <QString>
#include <iosfwd>
#include <memory>

class ImageOneFrame;
class QIODevice;
class QSaveFile;
class QTextStream;

// One recorded strand point of the export grid.
struct SvgMeshPoint
{
    float x = 0.0f;
    float y = 0.0f;
    unsigned char b = 0;
    unsigned char g = 0;
    unsigned char r = 0;
    unsigned char a = 0;
    float intensity = 0.0f;

    // Red in bits 16-23, green 8-15, blue 0-7, alpha 24-31.
    unsigned int ColorWord() const
    {
        return unsigned(b) | (unsigned(g) << 8) | (unsigned(r) << 16) | (unsigned(a) << 24);
    }
};

// The grid of strand points a repaint records: a row per strand, a column per step along.
struct SvgMesh
{
    SvgMesh(int rows, int cols);

    SvgMeshPoint& At(int row, int col) { return mpPoints[size_t(row) * size_t(mCols) + size_t(col)]; }
    SvgMeshPoint const& At(int row, int col) const { return mpPoints[size_t(row) * size_t(mCols) + size_t(col)]; }

    std::unique_ptr<SvgMeshPoint[]> mpPoints;
    int mRows = 0;
    int mCols = 0;
    int mRowsUsed = 0;
    int mColsUsed = 0;
};

std::ostream& operator<<(std::ostream& os, SvgMesh const& mesh);

struct SvgWriterMode
{
    enum Enum
    {
        GRID_POINTS = 0,
        POLYGONS = 1,
        STRAND_PATHS = 2,
        CELL_CURVES = 3,
        PATCHES = 4,
    };
};

// The sampled view of the mesh that the element writers address by row and column numbers.
struct SvgGrid
{
    SvgMesh const* mpMesh = nullptr;
    int mRowStep = 1;
    int mColumnStep = 1;
    int mLastColumn = 0;
    int mSecondLastColumn = 0;
    int mLastRow = 0;

    int MeshRow(int r) const;
    int MeshColumn(int c) const;
    // The point at a row and column number; outside the allocated mesh, a zero point.
    SvgMeshPoint const& P(int r, int c) const;
    SvgMeshPoint const& MeshPoint(int row, int col) const;
};

// Turns one strand picture, recorded as an SvgMesh, into an SVG 1.1 document. The document goes
// to a temporary file that replaces the target only when Finish succeeds, so an export that is cut
// short or fails leaves any earlier file untouched.
class SvgWriter
{
public:
    // Throws std::runtime_error when the file cannot be opened.
    SvgWriter(QString const& path, int x0, int y0, int x1, int y1, ImageOneFrame* source);
    ~SvgWriter();
    SvgWriter(SvgWriter const&) = delete;
    SvgWriter& operator=(SvgWriter const&) = delete;

    bool Write(QIODevice* device);
    // Writes the document into the own file and puts it in place; false when nothing was written.
    bool WriteAndFinish();
    // Drops what was written; the target file stays as it was.
    void Discard();
    QIODevice* GetFile() const;

    void WriteGridPoints(QTextStream& out, SvgGrid const& grid);
    void WritePolygons(QTextStream& out, SvgGrid const& grid);
    void WriteStrandPaths(QTextStream& out, SvgGrid const& grid, int rowStep);
    void WriteCellCurves(QTextStream& out, SvgGrid const& grid);
    void WriteCellCurve(QTextStream& out, SvgGrid const& grid, int r, int c);
    void WritePatches(QTextStream& out, SvgGrid const& grid, int patchRows, int patchColumns);
    void WritePatch(QTextStream& out, SvgGrid const& grid, int top, int bottom, int left, int right, float fill,
                    float stroke, float width);
    void GetPatchOpacity(SvgGrid const& grid, int top, int bottom, int left, int right, float* fill, float* stroke);

    std::unique_ptr<QSaveFile> mpFile;
    int mX0;
    int mY0;
    int mX1;
    int mY1;
    std::unique_ptr<SvgMesh> mpMesh;
    ImageOneFrame* mpSource;
    int mPatchRows = 2;
    int mPatchColumns = 1;
    int mRowStep = 1;
    int mColumnStep = 1;
    float mStrokeWidth = 0.5f;
    float mStrokeOpacity = 1.0f;
    float mConstantOpacity = 1.0f;
    unsigned int mDensityScale = 3000000;
    bool mUseConstantOpacity = false;
    SvgWriterMode::Enum mMode = SvgWriterMode::CELL_CURVES;
    bool mStrokeEnabled = true;

private:
    void CellOpacity(SvgMeshPoint const* const corners[4], float intensity, float* fill, float* stroke, float* width);
    float CurveValue(float area, float intensity) const;
    void Point(QTextStream& out, SvgMeshPoint const& p);
    void Segment(QTextStream& out, SvgMeshPoint const& q0, SvgMeshPoint const& q1, SvgMeshPoint const& q2,
                 SvgMeshPoint const& q3);
    void SurfaceStyle(QTextStream& out, SvgMeshPoint const& colour, float fill, float stroke, float width);
};
