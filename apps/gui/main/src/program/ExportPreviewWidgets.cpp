#include "ExportPreview.h"

#include "gen/Pages_gen.h"

using namespace ring_programming_Ring_Export_Configure;

ExportMarkPreview exportPreviewMajorMarks()
{
    return { &majorPreview, &majorPreviewLabel, &majorPreviewLabel2, { &majorPreviewMajor, &majorPreviewCrowded } };
}

ExportMarkPreview exportPreviewMinorMarks()
{
    return { &minorPreview, &minorPreviewLabel, &minorPreviewLabel2, { &minorPreviewMajor, &minorPreviewCrowded } };
}
