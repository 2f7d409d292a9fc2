#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QSslError>
#include <QString>
#include <QStringList>

#include <atomic>

#include "util/zivraapicode.h"

class ZivraCryptoInterfaceContext;

// How an alias was classified.
enum ZivraAliasType : qint32 {
    ZivraAliasInvalid = -1,
    ZivraAliasUsername = 0,
    ZivraAliasEmail = 1,
};

// Start-up and segment times for profiling log lines. One process-wide
// instance (ZivraUtil::profileTimer) is shared by several threads.
class ZivraProfileTimer
{
public:
    enum Command {
        AppStart = 1,
        SegmentStart = 2,
        SegmentElapsed = 3,
        SegmentEnd = 4,
    };

    ZivraProfileTimer() = default;

    // Milliseconds for SegmentElapsed and SegmentEnd, 0 otherwise and while
    // profiling is off.
    qint64 logTime(const QString &name, Command command, bool log);

    // "hh:mm:ss.zzz"; hours are not wrapped at 24.
    static QString formatTime(qint64 ms);

private:
    QElapsedTimer m_appTimer;
    QElapsedTimer m_segmentTimer;
    QMutex m_lock;
};

// Static helpers and class constants shared by the core and the client UI.
class ZivraUtil : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MAX_ATTACHMENTS = 3;
    static constexpr qint64 MAX_ATTACHMENTS_SIZE = 5000000;
    static constexpr qint64 MAX_ATTACHMENTS_SIZE_READABLE_1 = 5;
    static constexpr qint32 MAX_RETRY_COUNT = 10000;
    static constexpr qint32 HTTPS_TIMEOUT = 10000;
    static constexpr qint32 MAX_LOGIN_ATTEMPT = 5;
    static constexpr qint64 SECONDS_IN_DAY = 86400;
    static constexpr qint64 DISPLAY_CONNECTED_STATE_TIME = 2000;
    static constexpr qint64 TIME_TILL_NEXT_RETRY = 86400;
    static constexpr qint64 FRIEND_FINDER_THRESHOLD_TIME = 86400;
    static constexpr qint64 LOGIN_INTERVAL_TIME = 120;
    static constexpr qint64 RELOGIN_INTERVAL_TIME = 1800;
    static constexpr qint32 NEWPASSWD_MIN_LENGTH = 4;
    static constexpr qint32 REREGPASSWD_MIN_LENGTH = 4;
    static constexpr qint32 USERNAME_MIN_LENGTH = 4;
    static constexpr qint32 USERNAME_MAX_LENGTH = 15;
    static constexpr qint32 WINDOWS_FONT_OFFSET = -5;
    static constexpr qint32 LINUX_FONT_OFFSET = -5;
    static constexpr qint32 INVALID_LOGIN_ATTEMPTS_BEFORE_LOCKOUT = 3;

    static constexpr int ALLOWED_TIME_COUNT = 46;
    static constexpr int TIMEOUT_CHOICES_COUNT = 4;

    // Class variables.
    static bool profilingEnabled;
    static ZivraProfileTimer *profileTimer;
    static std::atomic<bool> iowakingup;
    static std::atomic<bool> iowillsleep;
    // Written by the login path, read by the request layer.
    static std::atomic<qint32> m_getUserInfoVersion;
    static QString namespaceId;
    static const QRegularExpression hexMatcher;
    static const quint64 allowedTime[ALLOWED_TIME_COUNT];
    static const quint64 timeout_choices[TIMEOUT_CHOICES_COUNT];
    static qint32 timeout_count;
    static qint32 lazy_load_initial_amount_max;
    static qint32 lazy_load_subsequent_amount_min;
    static double lazy_load_subsequent_amount_multiplier;
    static qint32 messageDownloadMetrics;

    // Time and text.
    static QString formatTimestamp(qint64 seconds);
    static QString formatTimestampUsec(quint64 usec);
    static QString prettyFormatFileSize(qint64 size);
    static QString cacheKeysToDBKey(const QByteArray &bytes);
    // Zeros the bytes in place; copies sharing the data see the zeros.
    static void eraseBA(QByteArray &bytes);

    // Password-derived keys of the local database.
    // The database key text: lower-case hex (66 characters) of the local
    // storage key inside the password-protected export; empty when the
    // export does not open with the password.
    static QString passwordToDBKey(const QString &password, const QByteArray &exportedStorageKeys);
    // The UTF-8 bytes of the password's server hash (64 hex characters);
    // the second string takes no part.
    static QByteArray generatePasswordKey(const QString &password, const QString &unused);

    // Device.
    static QString getDeviceIdentifier();
    static QString getDeviceHost();
    static int getPlatformId();
    static void setTestAccountMode(const QString &name);
    static bool getTestAccountMode();
    static void setUserInfoVersion(int version);
    static int getUserInfoVersion();
    // Read-and-clear of the wake-up flag.
    static bool zivra_wakingup();

    // Durations.
    static int allowedOffsets(bool allowZero);
    static int allowedTimeToOffset(quint64 seconds, bool allowZero);
    static quint64 allowedOffsetToTime(int offset, bool allowZero);
    static quint64 timeoutGetValidInactivityTime(quint64 seconds);

    // Files.
    static void deleteTempFiles(const QDir &dir, const QStringList &nameFilters, bool recurse, int minAgeSeconds);
    static void deleteSelectedPrivateFiles();
    // Overwrites the file's data with random bytes, then removes it.
    static bool deleteFile(const QString &path);
    static void deleteMlsCache();
    static void deleteMetricsFiles();
    static void deleteFileOnPosix(QFile *file, qint64 size);
    static void compressImage(const QImage &image, QBuffer &buffer);

    // Network: true when every TLS error of the list may be ignored.
    static bool ignoreSslErrors(const QList<QSslError> &errors);

    // User interface (main thread only).
    static int pointSize(double factor);
    static QFont getRelativeFont(const QFont &font);
    static void showWaitCursor();
    static void clearWaitCursor();

    // Identifiers, aliases, back-off and file names.
    static QString cleanFilename(const QString &name);
    static bool validGUID(const QString &text);
    static bool validVGroupId(const QString &text);
    static bool validMsgId(const QString &text);
    static ZivraAliasType aliasTypeFromString(const QString &alias);
    // A uniform random delay from 2 to 2^(n+1) - 1 (n = 0 counts as 1).
    static quint32 exponentialBackoff(quint64 n);
    // A random 1 to 100 percent of fib(n) units.
    static qint32 fibonacciBackoff(quint64 n, quint64 unit);

    // Validation.
    static bool validateUsername(const QString &username);
    static bool validatePassword(const QString &password, bool flag);
    static int passwordStrength(const QString &username, const QString &password);
    static bool validatePhone(const QString &text);
    static QString formatPhoneForServer(const QString &text);
    static QString unescapeHTML(const QString &text);
};

// The arithmetic of the two back-offs for a given random draw, so that it can
// be checked without chance.
namespace ZivraBackoff {
// r is a uniform 32-bit draw.
quint32 exponentialDelay(quint64 n, quint32 r);
// percent is 1 to 100.
qint32 fibonacciDelay(quint64 n, quint64 unit, quint32 percent);
// 1, 1, 2, 3, 5 ...; n above 45 counts as 45, the last value a signed
// 32-bit integer holds.
qint32 fibonacci(quint64 n);
} // namespace ZivraBackoff

// Local storage encryption of a number under a session's crypto context.
QByteArray encryptUserDataNumber(qint64 number, ZivraStatus &status, ZivraCryptoInterfaceContext *ctx);
qint64 decryptUserDataNumber(const QByteArray &bytes, qint64 defaultNumber, ZivraStatus &status,
                             ZivraCryptoInterfaceContext *ctx);
