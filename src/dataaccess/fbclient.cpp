#include "dataaccess/fbclient.h"
#include <cmath>

namespace {
Firebird::IStatus *ThreadStatus()
{
    // One status object per thread, kept for the life of the thread; wrappers re-initialise it.
    thread_local struct Holder {
        Firebird::IStatus *status = Firebird::fb_get_master_interface()->getStatus();
        ~Holder() { status->dispose(); }
    } holder;
    return holder.status;
}
}  // namespace

FbStatus::FbStatus() : BaseStatusWrapper(ThreadStatus())
{
    status->init();
}

Firebird::IMaster *FbMaster()
{
    static Firebird::IMaster *master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil *FbUtil()
{
    static Firebird::IUtil *util = FbMaster()->getUtilInterface();
    return util;
}

Firebird::IProvider *FbProvider()
{
    // Kept for the life of the process: releasing the dispatcher would unload the providers
    // while attachments of static objects may still exist.
    static Firebird::IProvider *provider = FbMaster()->getDispatcher();
    return provider;
}

namespace {
constexpr int kMjdOf18991230 = 15018;  // Firebird's day number of TDateTime 0
constexpr double kTicksPerDay = 864000000.0;
}  // namespace

ISC_TIMESTAMP FbEncodeTimestamp(double dateTime)
{
    double days = std::trunc(dateTime);
    qint64 ticks = std::llround(std::fabs(dateTime - days) * kTicksPerDay);
    if (ticks >= qint64(kTicksPerDay)) {
        // Rounded up to the next midnight (for negative values too: time runs forward).
        ticks -= qint64(kTicksPerDay);
        days += 1;
    }
    ISC_TIMESTAMP ts;
    ts.timestamp_date = ISC_DATE(days) + kMjdOf18991230;
    ts.timestamp_time = ISC_TIME(ticks);
    return ts;
}

double FbDecodeDate(ISC_DATE date)
{
    return double(date - kMjdOf18991230);
}

double FbDecodeTime(ISC_TIME time)
{
    return double(time) / kTicksPerDay;
}

double FbDecodeTimestamp(const ISC_TIMESTAMP &ts)
{
    const double days = FbDecodeDate(ts.timestamp_date);
    const double time = FbDecodeTime(ts.timestamp_time);
    return days >= 0 ? days + time : days - time;
}
