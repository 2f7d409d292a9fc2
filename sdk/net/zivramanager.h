#pragma once

#include "util/zivraapicode.h"

// A base that carries a status code for the objects built on it (the
// session among them); 1 means success.
class ZivraManager
{
public:
    ZivraManager();
    virtual ~ZivraManager();

    bool isErrorState() const { return m_status.status() != 1; }
    ZivraStatus *getStatus() { return &m_status; }
    const ZivraStatus *getStatus() const { return &m_status; }
    void setStatus(const ZivraStatus &status) { m_status = status; }

protected:
    ZivraStatus m_status { 1 };
};
