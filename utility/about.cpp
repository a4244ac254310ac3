// The about box: the version and the two links.
#include "tandemark.h"

#include "resources/resource.h"

void CAboutDlg::DoDataExchange()
{
    BindSubclassed(m_linkHome, IDC_HOME_LINK);
    BindSubclassed(m_linkSupport, IDC_SUPPORT_LINK);
    Bind(m_version, IDC_VERSION);
}

BOOL CAboutDlg::OnInit()
{
    m_version.SetWindowText("Tandemark - Version 1.3");
    // This first round sets addresses and tooltips, but still fits each control to its earlier
    // text.
    m_linkSupport.SetLinkUrl(g_pszSupportUrl);
    m_linkHome.SetLinkUrl(g_pszHomeUrl);
    m_linkSupport.SetWindowText(g_pszSupportUrl);
    m_linkHome.SetWindowText(g_pszHomeUrl);
    // Each link is fitted to the address it now shows, so that no address is
    // cut off or answers clicks beyond its text.
    m_linkSupport.SetLinkUrl(g_pszSupportUrl);
    m_linkHome.SetLinkUrl(g_pszHomeUrl);
    return TRUE;
}
