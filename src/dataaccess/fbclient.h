#pragma once
#include <firebird/Interface.h>
#include "dataaccess/fberror.h"

// Status wrapper for calls on the Firebird interfaces: an error turns into EFBError.
class FbStatus : public Firebird::BaseStatusWrapper<FbStatus>
{
public:
    FbStatus();  // wraps a status object owned by the calling thread
    static void checkException(FbStatus *status)
    {
        if (status->dirty && (status->getState() & Firebird::IStatus::STATE_ERRORS))
            ThrowFBError(status->status->getErrors());
    }
};

Firebird::IMaster *FbMaster();
Firebird::IUtil *FbUtil();
Firebird::IProvider *FbProvider();  // the dispatcher: remote, embedded engine and loopback

// Releases a reference-counted Firebird object and clears the pointer.
template <typename T>
void FbRelease(T *&object)
{
    if (object) {
        object->release();
        object = nullptr;
    }
}

// SQL types of the message metadata (ibase.h), nullability bit removed.
namespace FbType {
constexpr unsigned Text = SQL_TEXT;
constexpr unsigned Varying = SQL_VARYING;
constexpr unsigned Short = SQL_SHORT;
constexpr unsigned Long = SQL_LONG;
constexpr unsigned Float = SQL_FLOAT;
constexpr unsigned Double = SQL_DOUBLE;
constexpr unsigned DFloat = SQL_D_FLOAT;
constexpr unsigned Timestamp = SQL_TIMESTAMP;
constexpr unsigned Blob = SQL_BLOB;
constexpr unsigned Array = SQL_ARRAY;
constexpr unsigned Time = SQL_TYPE_TIME;
constexpr unsigned Date = SQL_TYPE_DATE;
constexpr unsigned Int64 = SQL_INT64;
constexpr unsigned Boolean = SQL_BOOLEAN;
constexpr unsigned Null = SQL_NULL;
}  // namespace FbType

namespace FbCharSet {
constexpr unsigned None = 0;
constexpr unsigned Octets = 1;
constexpr unsigned Win1252 = 53;
}  // namespace FbCharSet

// Firebird's date-time (days since 17.11.1858, time in 1/10 000 s) and TDateTime (days since
// 30.12.1899; a negative value keeps its time as a positive fraction). Rounded to 1/10 000 s.
ISC_TIMESTAMP FbEncodeTimestamp(double dateTime);
double FbDecodeTimestamp(const ISC_TIMESTAMP &ts);
double FbDecodeDate(ISC_DATE date);
double FbDecodeTime(ISC_TIME time);
