// Arbitrary bytes as successive live state documents (split at form feeds, at
// most four) fed to the monitor panel, whose plot computes its scales and whose
// diagram paints: nothing may crash, and the plot's axes must stay finite.

#include "monitor/display.h"
#include "monitor/displayplot.h"
#include "monitor/displayshema.h"

#include <QApplication>
#include <qwt_scale_div.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMostDocuments = 4;

Display *display = nullptr;

bool finiteAxis(const DisplayPlot &plot, int axis)
{
    const QwtScaleDiv div = plot.axisScaleDiv(axis);
    return std::isfinite(div.lowerBound()) && std::isfinite(div.upperBound());
}

} // namespace

// At namespace scope and outside the C-linkage entry points, so that the
// resource function is looked up under its C++ name.
static void loadPictures()
{
    Q_INIT_RESOURCE(resources);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_monitor";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    loadPictures();
    // A refused document is dumped as data_error_read_param.xml in the working
    // directory, one file replaced each time.
    display = new Display;
    display->resize(1100, 700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    DisplayPlot &plot = *display->plotPanel();
    plot.slotDisconnect();
    const QList<QByteArray> documents = bytes.split('\f');
    for (int i = 0; i < documents.size() && i < kMostDocuments; ++i)
        display->slotControlDisplay(documents.at(i));
    plot.grab();
    display->shemaPanel()->grab();
    for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft), int(QwtPlot::yRight)})
        if (!finiteAxis(plot, axis))
            std::abort();
    return 0;
}
