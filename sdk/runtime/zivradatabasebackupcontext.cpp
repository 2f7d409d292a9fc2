#include "runtime/zivradatabasebackupcontext.h"

#include "keys/zivradeviceauth.h"
#include "libs/ZivraProto/messages/DeviceBackup.pb.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/extras/zivraconvobackup.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivraruntime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <string>

namespace {
constexpr unsigned long long kBackupVersion = 1;

// A zlib stream (RFC 1950) of the data: qCompress's output without its
// four-byte length prefix.
QByteArray zlibStream(const QByteArray &data)
{
    const QByteArray compressed = qCompress(data);
    return compressed.size() > 4 ? compressed.mid(4) : QByteArray();
}
} // namespace

ZivraDatabaseBackupContext::ZivraDatabaseBackupContext(ZivraCore::ZivraSession *session, bool includeMessages,
                                                       ZivraDeviceAuth &deviceAuth, qint64 callerTag)
    : ZivraRequestContext(ReqDatabaseBackup, callerTag, session)
    , m_includeMessages(includeMessages)
    , m_deviceAuth(&deviceAuth)
{
    m_taskExecution = true;
    m_stats.context = ZivraDatabaseBackupStats::ContextDeviceBackup;
    qRegisterMetaType<ZivraDatabaseBackupContext *>("ZivraDatabaseBackupContext*");
}

ZivraDatabaseBackupContext::~ZivraDatabaseBackupContext() = default;

ZivraHttpRequest *ZivraDatabaseBackupContext::makeRequest()
{
    return nullptr;
}

void ZivraDatabaseBackupContext::processResponse() { }

bool ZivraDatabaseBackupContext::processAbort(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool ZivraDatabaseBackupContext::fail(const QString &text, bool withErrorPrefix)
{
    m_status = -1;
    m_errorText = text;
    qCritical("%s",
              qPrintable(typeName() + (withErrorPrefix ? QStringLiteral(": Error - ") : QStringLiteral(": ")) + text));
    emit signalRequestCompleted(this);
    return false;
}

bool ZivraDatabaseBackupContext::processTaskExecution()
{
    m_stats.startTime = QDateTime::currentDateTime();
    m_stats.stageTimer.start();
    m_backupTimer.start();

    DeviceBackup backup;
    if (ZivraCore::ZivraRuntime::m_initialized) {
        const ZivraCore::ZivraRuntime *runtime = ZivraCore::ZivraRuntime::get();
        backup.set_platformname(runtime->m_platformName.toStdString());
        backup.set_platformversion(runtime->m_platformVersion.toStdString());
    }
    backup.set_version(kBackupVersion);

    if (!ZivraCore::ZivraUser::backupDatabaseUserList(m_session, backup.mutable_contactbackup(), m_stats))
        return fail(m_stats.errorText, false);
    if (!ZivraCore::ZivraConvo::backupDeviceConvoList(backup.mutable_convobackup(), false, kBackupVersion,
                                                      m_includeMessages, m_stats))
        return fail(m_stats.errorText, false);

    std::string serialized;
    if (!backup.SerializeToString(&serialized))
        return fail(QCoreApplication::translate("ZivraDatabaseBackupContext",
                                                "Device backup failed, could not serialize message."),
                    false);
    const QByteArray plain(serialized.data(), static_cast<qsizetype>(serialized.size()));

    m_stats.backupSize = plain.size();
    m_stats.elapsedMs = m_stats.stageTimer.restart();
    unsigned int total = 0;
    std::vector<unsigned int> roomSizes;
    ZivraCore::ZivraConvoBackup::calculateBackupStats(backup.convobackup(), total, roomSizes);
    m_participantTotal = total;
    m_roomSizes.assign(roomSizes.begin(), roomSizes.end());

    const QByteArray compressed = zlibStream(plain);
    m_stats.compressedSize = compressed.size();
    m_stats.compressionElapsedMs = m_stats.stageTimer.restart();

    const ZivraDeviceAuth::Payload &payload = m_deviceAuth->encodeBuffer(compressed);
    if (m_deviceAuth->status() != 0) {
        fail(QCoreApplication::translate("ZivraDatabaseBackupContext", "Device backup encryption failed."), true);
        return false;
    }

    m_stats.encryptedSize = payload.cipher.size();
    m_stats.encryptionElapsedMs = m_stats.stageTimer.restart();
    if (!plain.isEmpty()) {
        DeviceToDevice::CipherMessage *message = m_deviceMessage.mutable_messagebackup();
        message->set_pubkey(payload.publicKey.constData(), static_cast<size_t>(payload.publicKey.size()));
        message->set_ciphertext(payload.cipher.constData(), static_cast<size_t>(payload.cipher.size()));
    }
    emit signalRequestCompleted(this);
    return true;
}
