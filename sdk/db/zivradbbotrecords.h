#pragma once

#include <QString>
#include <QtGlobal>

// Plain value records of the bot tables. List results of the adapter hand
// out heap records that the caller deletes.

class ZivraIOMessageQueue
{
public:
    int id = 0;
    qint64 timestamp = 0;
    int type = 0;
    QString json;
    bool hasAttachment = false;
};

class ZivraIOAttachment
{
public:
    QString filename;
    QString realFilename;
};

class ZivraIONetworkRoom
{
public:
    QString network;
    // Empty for the network's own room.
    QString securityGroup;
    QString vGroupID;
};

class ZivraIOMessageStatus
{
public:
    int id = 0;
    QString messageCustomID;
    QString user;
    int status = 0;
    QString statusMessage;
    qint64 sentDateTime = 0;
    qint64 readDateTime = 0;
    qint64 ackDateTime = 0;
    QString msgID;
    QString meta;
};

class ZivraIOMessageIDEntry
{
public:
    int id = 0;
    QString messageID;
    QString sender;
    QString target;
    QString whenSent;
    QString message;
    int status = 0;
};
