#include "util/zivrautil.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLocale>
#include <QSysInfo>
#include <QtMath>

#include <openssl/crypto.h>

#include <pwd.h>
#include <unistd.h>

#include "environment/environmentmgr.h"
#include "runtime/zivraruntime.h"
#include "util/zivrautil_p.h"

// Class variables. namespaceId and profileTimer must exist before any other
// static initialiser of the library runs, hence the early priority.
bool ZivraUtil::profilingEnabled = false;
ZivraProfileTimer *ZivraUtil::profileTimer = nullptr;
std::atomic<bool> ZivraUtil::iowakingup { false };
std::atomic<bool> ZivraUtil::iowillsleep { false };
std::atomic<qint32> ZivraUtil::m_getUserInfoVersion { 0 };
QString ZivraUtil::namespaceId __attribute__((init_priority(101))) = QStringLiteral("@zivra");
const quint64 ZivraUtil::allowedTime[ZivraUtil::ALLOWED_TIME_COUNT] = {
    3,     4,     5,     6,     7,     8,     9,     10,    12,     15,     20,     30,     45,     60,   120,   180,
    240,   300,   360,   420,   480,   540,   600,   900,   1200,   1800,   2400,   3000,   3600,   7200, 10800, 14400,
    18000, 21600, 25200, 28800, 32400, 43200, 64800, 86400, 172800, 259200, 345600, 432000, 518400, 0,
};
const quint64 ZivraUtil::timeout_choices[ZivraUtil::TIMEOUT_CHOICES_COUNT] = { 60, 300, 3600, 86400 };
qint32 ZivraUtil::timeout_count = ZivraUtil::TIMEOUT_CHOICES_COUNT;
qint32 ZivraUtil::lazy_load_initial_amount_max = 100;
qint32 ZivraUtil::lazy_load_subsequent_amount_min = 10;
double ZivraUtil::lazy_load_subsequent_amount_multiplier = 0.02;
qint32 ZivraUtil::messageDownloadMetrics = 1;

namespace {

struct ZivraUtilStaticInit
{
    ZivraUtilStaticInit()
    {
        // Never deleted: threads may still log through it at exit.
        ZivraUtil::profileTimer = new ZivraProfileTimer();
    }
};
__attribute__((init_priority(101))) ZivraUtilStaticInit s_staticInit;

bool s_testAccountMode = false;
QString s_testAccountName;

QString machineIdentifier()
{
    // systemd's /etc/machine-id, then D-Bus's copy of it.
    const QByteArray id = QSysInfo::machineUniqueId();
    if (!id.isEmpty())
        return QString::fromLatin1(id);
    return QSysInfo::machineHostName();
}

QString loginName()
{
    const QByteArray env = qgetenv("LOGNAME");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    char buf[256] = {};
    if (getlogin_r(buf, sizeof(buf)) == 0 && buf[0] != '\0')
        return QString::fromLocal8Bit(buf);
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
}

QString computerName()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof(buf) - 1) == 0)
        return QString::fromLocal8Bit(buf);
    return QString();
}

} // namespace

// ---- Time and text ----

QString ZivraUtil::formatTimestamp(qint64 seconds)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(seconds * 1000);
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();

    QString prefix;
    QString format;
    if (time.date() == now.date()) {
        prefix = tr("Today, ");
        format = locale.timeFormat(QLocale::ShortFormat).toLower();
    } else if (time.date() == now.date().addDays(-1)) {
        prefix = tr("Yesterday, ");
        format = locale.timeFormat(QLocale::ShortFormat).toLower();
    } else {
        format = locale.dateTimeFormat(QLocale::ShortFormat);
        if (format.endsWith(QLatin1String("AP"), Qt::CaseSensitive)) {
            format.chop(2);
            format.append(QLatin1String("ap"));
        }
    }
    return prefix + locale.toString(time, format);
}

QString ZivraUtil::formatTimestampUsec(quint64 usec)
{
    return QString::asprintf("%lld.%06lld", static_cast<long long>(usec / 1000000),
                             static_cast<long long>(usec % 1000000));
}

QString ZivraUtil::prettyFormatFileSize(qint64 size)
{
    static const char *const units[] = { "KB", "MB", "GB", "TB" };
    QString unit = QStringLiteral("bytes");
    double number = static_cast<double>(size);
    if (size >= 1000) {
        for (const char *u : units) {
            unit = QLatin1String(u);
            number /= 1000.0;
            if (number < 1000.0)
                break;
        }
    }
    if (unit == QLatin1String("bytes"))
        return QString::number(number, 'g', 6) + QLatin1String(" bytes");
    return QString::number(number, 'f', 1) + QLatin1Char(' ') + unit;
}

QString ZivraUtil::cacheKeysToDBKey(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

void ZivraUtil::eraseBA(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (!bytes.data_ptr().isMutable()) {
        // Raw (borrowed) data cannot be written; wipe our own copy instead.
        bytes.fill('\0');
        return;
    }
    // Deliberately no detach: every copy sharing this buffer must see zeros.
    OPENSSL_cleanse(const_cast<char *>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

// ---- Device ----

QString ZivraUtil::getDeviceIdentifier()
{
    QString id = machineIdentifier() + QLatin1Char(':') + loginName();
    if (s_testAccountMode)
        id += QLatin1Char(':') + s_testAccountName;
    return id;
}

QString ZivraUtil::getDeviceHost()
{
    return QStringLiteral("OS X ") + computerName();
}

int ZivraUtil::getPlatformId()
{
    return 2;
}

void ZivraUtil::setTestAccountMode(const QString &name)
{
    s_testAccountMode = true;
    s_testAccountName = name;
}

bool ZivraUtil::getTestAccountMode()
{
    return s_testAccountMode;
}

void ZivraUtil::setUserInfoVersion(int version)
{
    m_getUserInfoVersion = version;
}

int ZivraUtil::getUserInfoVersion()
{
    return m_getUserInfoVersion;
}

bool ZivraUtil::zivra_wakingup()
{
    return iowakingup.exchange(false);
}

// ---- Durations ----

int ZivraUtil::allowedOffsets(bool allowZero)
{
    return allowZero ? 46 : 45;
}

int ZivraUtil::allowedTimeToOffset(quint64 seconds, bool allowZero)
{
    if (seconds == 0 && allowZero)
        return 46;
    for (int i = 44; i >= 0; --i) {
        if (allowedTime[i] <= seconds)
            return i;
    }
    return 3;
}

quint64 ZivraUtil::allowedOffsetToTime(int offset, bool allowZero)
{
    // A negative position has no entry; it reads as the first one.
    if (offset < 0)
        offset = 0;
    const int last = allowZero ? 45 : 44;
    if (offset > last)
        offset = last;
    return allowedTime[offset];
}

quint64 ZivraUtil::timeoutGetValidInactivityTime(quint64 seconds)
{
    quint64 result = 60;
    bool found = false;
    for (int i = 0; i < timeout_count && i < TIMEOUT_CHOICES_COUNT; ++i) {
        if (timeout_choices[i] <= seconds && (!found || timeout_choices[i] > result)) {
            result = timeout_choices[i];
            found = true;
        }
    }
    return result;
}

// ---- Network ----

bool ZivraUtilPrivate::ignoreSslErrors(const QList<QSslError> &errors, const EnvironmentMgr *env)
{
    const bool pins = env && env->hasPinned();
    int fatal = 0;
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::InvalidPurpose:
        case QSslError::HostNameMismatch: {
            // Left to the pins only when the certificate in question is itself
            // pinned: a request that is not checked against the pins must
            // never get an untrusted certificate through this filter.
            const QSslCertificate cert = error.certificate();
            if (!pins || cert.isNull() || !env->isPinned(QList<QSslCertificate> { cert }, false))
                ++fatal;
            break;
        }
        default:
            ++fatal;
            break;
        }
    }

    if (fatal != 0) {
        qCritical() << "*** SSL ERRORS " << errors;
        return false;
    }
    return true;
}

bool ZivraUtil::ignoreSslErrors(const QList<QSslError> &errors)
{
    QSharedPointer<EnvironmentMgr> env;
    // Asking an uninitialised runtime would build it as a side effect.
    if (ZivraCore::ZivraRuntime::m_initialized)
        env = ZivraCore::ZivraRuntime::getEnvironmentMgr();
    return ZivraUtilPrivate::ignoreSslErrors(errors, env.data());
}

// ---- User interface ----

int ZivraUtil::pointSize(double factor)
{
    return qCeil(QGuiApplication::font().pointSizeF() * factor);
}

QFont ZivraUtil::getRelativeFont(const QFont &font)
{
    return QFont(font);
}

void ZivraUtil::showWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ZivraUtil::clearWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    QCoreApplication::processEvents();
}

void ZivraUtil::compressImage(const QImage &image, QBuffer &buffer)
{
    QImageWriter writer(&buffer, "JPEG");
    writer.setCompression(9);
    writer.write(image);
}
