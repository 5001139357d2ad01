// The set-piece camera (CAMTYPE_SETPIECE): follows the authored camera path of a set-piece track
// piece (loops, corkscrews) as the runner advances along the piece's guide points, then reports
// itself finished so the manager returns to the follow camera. Smoothed by the manager. Main
// thread only.
#pragma once

#include "runner/camera_types.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

struct TrackCameraBlock;

// A sampled stretch of the camera path: sample matrices (rotation and position in camera-path
// space) with the arc length walked before each.
struct CameraSplineSegment {
    std::vector<float> arcPositions;
    std::vector<ZeMatrix> samples;
    float totalLength = 0.0f;

    // The pose at fraction f (0..1) of the arc: the first sample at exactly 0, the last at
    // 0.99999 or more (and whenever no sample lies beyond the arc point), else the element-wise
    // blend of the two samples around it. The identity when there are no samples.
    ZeMatrix Sample(float f) const;
};

class CCameraTypeSetPiece : public CCameraTypeBase {
public:
    CCameraTypeSetPiece();

    // Takes over a piece's camera path: guide points ("cam_brisko") placed by the piece matrix,
    // key poses ("cam_transform") in the space of the camera matrix, the path starting at the
    // camera's present pose. Switches the manager to this type with a 12-frame blend. Does
    // nothing without a block or with a count below 1 (the current type stays). An end index
    // outside -1..count - 2 is taken as count - 2, so the camera always finishes.
    void Setup(const ZeMatrix& cameraMatrix, const TrackCameraBlock* block, const ZeMatrix& pieceMatrix);

    // Places the camera on the path by the runner's progress along the guide points.
    void Update() override;
    void Start() override {}

    // Set once the runner reached the end segment; cleared by Setup.
    bool IsFinished() const { return m_finished != 0; }

    int32_t GetSegmentIndex() const { return m_segmentIndex; }
    const std::vector<CameraSplineSegment>& GetSegments() const { return m_segments; }
    const std::vector<ZeVector>& GetGuidePoints() const { return m_guidePoints; }
    int32_t GetEndIndex() const { return m_endIndex; }

    // Samples the stretch between four control matrices (each giving position, row 2 and row 1)
    // every 0.2 units of arc, at the first step and at the end.
    static CameraSplineSegment BuildSegment(const ZeMatrix& m0, const ZeMatrix& m1, const ZeMatrix& m2,
                                            const ZeMatrix& m3);

private:
    int32_t m_endIndex = 0;
    std::vector<ZeVector> m_guidePoints;  // world space
    ZeMatrix m_startPose;                 // camera-path space
    int32_t m_finished = 0;
    int32_t m_firstUpdate = 0;
    int32_t m_segmentIndex = -1;
    ZeMatrix m_cameraMatrix;
    std::vector<CameraSplineSegment> m_segments;  // the first for segment index -1
};
