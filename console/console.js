// The console page: every datum comes from the API of this origin with the user's token, and every text from the
// API reaches the page through textContent, never as markup.
'use strict';

(() => {
  const API = '/quorvane/api';
  const TOKEN_KEY = 'quorvane.console.token';
  const DIAS = ['segunda_age', 'terca_age', 'quarta_age', 'quinta_age', 'sexta_age', 'sabado_age', 'domingo_age'];
  const VERBOS = ['GET', 'POST', 'PUT', 'DELETE', 'PATCH'];
  const ESTADOS = {
    respondido: 'respondida',
    falhou: 'falhou',
    ignorado: 'ignorada',
    perdido: 'perdida',
    reservado: 'em andamento',
  };
  const POLL_MS = 2000;

  const $ = (id) => document.getElementById(id);

  // One element with its class and text.
  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  // ---- the token ------------------------------------------------------------------------------------------------

  const token = {
    get: () => sessionStorage.getItem(TOKEN_KEY),
    set: (value) => sessionStorage.setItem(TOKEN_KEY, value),
    clear: () => sessionStorage.removeItem(TOKEN_KEY),
  };

  // An answer of the API that is not a success: its status and the texts it gave.
  class ApiError extends Error {
    constructor(status, messages) {
      super(messages.join('\n'));
      this.status = status;
      this.messages = messages;
    }
  }

  // The texts of an error body as the API writes them: {"error": ...} or the 400 array of messages.
  function messagesOf(status, body) {
    if (Array.isArray(body)) {
      const list = body.map((m) => {
        const text = m.error || m.warning || m.info || JSON.stringify(m);
        return m.field ? `${m.field}: ${text}` : text;
      });
      if (list.length) return list;
    }
    if (body && typeof body === 'object' && typeof body.error === 'string') return [body.error];
    return [`Erro HTTP ${status}`];
  }

  async function api(method, path, body) {
    const headers = { Authorization: `Bearer ${token.get() || ''}` };
    const init = { method, headers, cache: 'no-store', credentials: 'omit' };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(API + path, init);
    } catch (error) {
      throw new ApiError(0, ['Não foi possível falar com o serviço.']);
    }
    const text = await response.text();
    let data = null;
    if (text) {
      try {
        data = JSON.parse(text);
      } catch (error) {
        data = null;
      }
    }
    if (!response.ok) {
      if (response.status === 401 || response.status === 403) expired(messagesOf(response.status, data));
      throw new ApiError(response.status, messagesOf(response.status, data));
    }
    return data;
  }

  function showErrors(target, error) {
    target.textContent = '';
    if (!error) return;
    const messages = error instanceof ApiError ? error.messages : [String(error.message || error)];
    if (messages.length === 1) {
      target.append(el('p', '', messages[0]));
      return;
    }
    const list = el('ul');
    for (const message of messages) list.append(el('li', '', message));
    target.append(list);
  }

  // ---- signing in and out ---------------------------------------------------------------------------------------

  function showSignIn() {
    stopPolling();
    $('painel').hidden = true;
    $('sair').hidden = true;
    $('entrada').hidden = false;
    $('token').value = '';
  }

  function showPanel() {
    $('entrada').hidden = true;
    $('painel').hidden = false;
    $('sair').hidden = false;
  }

  // A refused token ends the session: the page asks for a new one with the API's text.
  function expired(messages) {
    token.clear();
    showSignIn();
    showErrors($('erros-entrada'), new ApiError(401, messages));
  }

  $('form-entrada').addEventListener('submit', async (event) => {
    event.preventDefault();
    const value = $('token').value.trim().replace(/^bearer\s+/i, '');
    if (!value) return;
    token.set(value);
    showErrors($('erros-entrada'), null);
    try {
      await api('GET', '/agendamentos?limit=1&ignore-recordcount=S');
    } catch (error) {
      token.clear();
      if (!$('entrada').hidden) showErrors($('erros-entrada'), error);
      return;
    }
    showPanel();
    lista.offset = 0;
    loadList();
  });

  $('sair').addEventListener('click', () => {
    token.clear();
    closeDetail();
    showSignIn();
    showErrors($('erros-entrada'), null);
  });

  // ---- the list -------------------------------------------------------------------------------------------------

  const lista = { offset: 0, records: 0, selected: null };

  // The list's query string as any client writes it: filter items in "fields", sort terms, paging.
  function listQuery() {
    const items = [];
    const descricao = $('filtro-descricao').value.trim();
    const callback = $('filtro-callback').value.trim();
    if (descricao) items.push(`descricao_age,c,${descricao}`);
    if (callback) items.push(`callback_age,c,${callback}`);
    if ($('filtro-status').value) items.push(`status_age,eq,${$('filtro-status').value}`);
    const query = new URLSearchParams();
    if (items.length) query.set('fields', items.join(';'));
    query.set('sort', $('ordem').value);
    query.set('limit', $('por-pagina').value);
    query.set('offset', String(lista.offset));
    return query.toString();
  }

  async function loadList() {
    showErrors($('erros-lista'), null);
    let answer;
    try {
      answer = await api('GET', `/agendamentos?${listQuery()}`);
    } catch (error) {
      showErrors($('erros-lista'), error);
      return;
    }
    lista.records = answer.records;
    const ul = $('agendamentos');
    ul.textContent = '';
    for (const row of answer.data) {
      const li = el('li');
      li.dataset.id = row.id_age;
      if (String(row.id_age) === String(lista.selected)) li.classList.add('selecionado');
      const button = el('button');
      button.type = 'button';
      button.append(el('span', 'id', `#${row.id_age}`), el('span', 'descricao', row.descricao_age || '(sem descrição)'));
      const ativo = row.status_age === 1;
      button.append(el('span', `situacao ${ativo ? 'ativo' : 'pausado'}`, ativo ? 'ativo' : 'pausado'));
      button.append(el('span', 'callback', `${VERBOS[row.verbo_http_age] || '?'} ${row.callback_age || ''}`));
      button.addEventListener('click', () => openDetail(row.id_age));
      li.append(button);
      ul.append(li);
    }
    $('lista-vazia').hidden = answer.data.length > 0;
    const size = Number($('por-pagina').value);
    const first = answer.data.length ? lista.offset + 1 : 0;
    const last = lista.offset + answer.data.length;
    $('pagina').textContent = `${first}–${last} de ${lista.records}`;
    $('anterior').disabled = lista.offset === 0;
    $('proxima').disabled = last >= lista.records || answer.data.length < size;
  }

  $('filtros').addEventListener('submit', (event) => {
    event.preventDefault();
    lista.offset = 0;
    loadList();
  });
  for (const id of ['filtro-status', 'ordem', 'por-pagina']) {
    $(id).addEventListener('change', () => {
      lista.offset = 0;
      loadList();
    });
  }
  $('anterior').addEventListener('click', () => {
    lista.offset = Math.max(0, lista.offset - Number($('por-pagina').value));
    loadList();
  });
  $('proxima').addEventListener('click', () => {
    lista.offset += Number($('por-pagina').value);
    loadList();
  });

  // ---- a schedule's form ----------------------------------------------------------------------------------------

  // The schedule the form shows (null: a new one), and the execution selected in its timeline.
  const detalhe = { id: null, execucao: null, aguardando: null, timer: null };

  function addTime(value, idOra) {
    const li = el('li');
    const input = el('input');
    input.type = 'text';
    input.inputMode = 'numeric';
    input.placeholder = 'hh:mm';
    input.maxLength = 12;
    input.value = value || '';
    input.setAttribute('aria-label', 'Horário');
    li.append(input);
    if (idOra !== undefined && idOra !== null) {
      li.dataset.idOra = idOra;
    } else {
      const remove = el('button', 'secundario', '×');
      remove.type = 'button';
      remove.title = 'Remover este horário';
      remove.setAttribute('aria-label', 'Remover este horário');
      remove.addEventListener('click', () => li.remove());
      li.append(remove);
    }
    $('horarios').append(li);
    return input;
  }

  // "08:15:00.000" -> "08:15"; a time with seconds keeps them, since it never runs and must stay visible.
  function shortTime(text) {
    const match = /^(\d{2}:\d{2})(?::(\d{2}))?/.exec(text || '');
    if (!match) return text || '';
    return match[2] && match[2] !== '00' ? `${match[1]}:${match[2]}` : match[1];
  }

  function fillForm(schedule) {
    $('descricao_age').value = schedule.descricao_age || '';
    $('callback_age').value = schedule.callback_age || '';
    $('verbo_http_age').value = String(schedule.verbo_http_age ?? 1);
    $('ativo').checked = schedule.status_age === undefined || schedule.status_age === 1;
    for (const dia of DIAS) $(dia).checked = schedule[dia] === true;
    $('horarios').textContent = '';
    for (const time of schedule.horarios || []) addTime(shortTime(time.hora_ora), time.id_ora);
  }

  function formBody() {
    const body = {
      descricao_age: $('descricao_age').value,
      callback_age: $('callback_age').value.trim(),
      verbo_http_age: Number($('verbo_http_age').value),
      status_age: $('ativo').checked ? 1 : 0,
      horarios: [],
    };
    for (const dia of DIAS) body[dia] = $(dia).checked;
    for (const li of $('horarios').children) {
      const hora = li.querySelector('input').value.trim();
      const time = { hora_ora: hora };
      if (li.dataset.idOra) time.id_ora = Number(li.dataset.idOra);
      body.horarios.push(time);
    }
    return body;
  }

  function notice(text) {
    $('aviso-detalhe').textContent = text || '';
  }

  function markSelected() {
    for (const li of $('agendamentos').children) {
      li.classList.toggle('selecionado', detalhe.id !== null && li.dataset.id === String(detalhe.id));
    }
  }

  function newSchedule() {
    stopPolling();
    detalhe.id = null;
    lista.selected = null;
    detalhe.execucao = null;
    $('titulo-detalhe').textContent = 'Novo agendamento';
    fillForm({ segunda_age: true, terca_age: true, quarta_age: true, quinta_age: true, sexta_age: true });
    addTime('08:00');
    $('executar').hidden = true;
    $('excluir').hidden = true;
    $('agenda').hidden = true;
    showErrors($('erros-detalhe'), null);
    notice('');
    $('detalhe').hidden = false;
    markSelected();
    $('descricao_age').focus();
  }

  async function openDetail(id) {
    stopPolling();
    showErrors($('erros-detalhe'), null);
    notice('');
    let schedule;
    try {
      schedule = await api('GET', `/agendamentos/${encodeURIComponent(id)}`);
    } catch (error) {
      $('detalhe').hidden = false;
      showErrors($('erros-detalhe'), error);
      return;
    }
    if (!schedule || schedule.id_age === undefined) {
      showErrors($('erros-lista'), new ApiError(404, ['Registro não encontrado']));
      loadList();
      return;
    }
    detalhe.id = schedule.id_age;
    lista.selected = schedule.id_age;
    detalhe.execucao = null;
    $('titulo-detalhe').textContent = `Agendamento #${schedule.id_age}`;
    fillForm(schedule);
    $('executar').hidden = false;
    $('excluir').hidden = false;
    $('agenda').hidden = false;
    $('execucao').hidden = true;
    $('detalhe').hidden = false;
    markSelected();
    loadNextRuns();
    loadExecutions();
  }

  function closeDetail() {
    stopPolling();
    detalhe.id = null;
    lista.selected = null;
    $('detalhe').hidden = true;
    markSelected();
  }

  $('novo').addEventListener('click', newSchedule);
  $('fechar').addEventListener('click', closeDetail);
  $('adicionar-horario').addEventListener('click', () => addTime('').focus());

  $('form-agendamento').addEventListener('submit', async (event) => {
    event.preventDefault();
    showErrors($('erros-detalhe'), null);
    notice('');
    $('salvar').disabled = true;
    try {
      if (detalhe.id === null) {
        const created = await api('POST', '/agendamentos', formBody());
        await loadList();
        await openDetail(created.id_age);
        notice('Agendamento criado.');
      } else {
        await api('PUT', `/agendamentos/${detalhe.id}`, formBody());
        await loadList();
        await openDetail(detalhe.id);
        notice('Alterações salvas.');
      }
    } catch (error) {
      showErrors($('erros-detalhe'), error);
    } finally {
      $('salvar').disabled = false;
    }
  });

  $('excluir').addEventListener('click', async () => {
    if (detalhe.id === null) return;
    const descricao = $('descricao_age').value || `#${detalhe.id}`;
    if (!window.confirm(`Excluir o agendamento "${descricao}"?`)) return;
    showErrors($('erros-detalhe'), null);
    try {
      await api('DELETE', `/agendamentos/${detalhe.id}`);
    } catch (error) {
      showErrors($('erros-detalhe'), error);
      return;
    }
    closeDetail();
    loadList();
  });

  $('executar').addEventListener('click', async () => {
    if (detalhe.id === null) return;
    showErrors($('erros-detalhe'), null);
    notice('');
    $('executar').disabled = true;
    try {
      const answer = await api('POST', `/agendamentos/${detalhe.id}/executar`);
      detalhe.execucao = answer.id_exe;
      detalhe.aguardando = answer.id_exe;
      notice(`Execução #${answer.id_exe} pedida.`);
      await loadExecutions();
    } catch (error) {
      showErrors($('erros-detalhe'), error);
    } finally {
      $('executar').disabled = false;
    }
  });

  // ---- next runs and executions ---------------------------------------------------------------------------------

  async function loadNextRuns() {
    const id = detalhe.id;
    const ol = $('proximos');
    ol.textContent = '';
    let answer;
    try {
      answer = await api('GET', `/agendamentos/${id}/proximos?n=5`);
    } catch (error) {
      ol.append(el('li', 'erros', error.message));
      return;
    }
    if (id !== detalhe.id) return;
    if (!answer.data.length) ol.append(el('li', 'dica', 'Nenhuma: pausado, sem dias ou sem horários.'));
    for (const run of answer.data) ol.append(el('li', '', run.local.replace('T', ' ')));
  }

  function stopPolling() {
    if (detalhe.timer !== null) clearTimeout(detalhe.timer);
    detalhe.timer = null;
    detalhe.aguardando = null;
  }

  function showExecution(execution) {
    const dl = $('execucao-campos');
    dl.textContent = '';
    const rows = [
      ['Execução', `#${execution.id_exe}`],
      ['Situação', ESTADOS[execution.estado_exe] || execution.estado_exe],
      ['Horário', execution.horario_exe],
      ['Status HTTP', execution.status_http_exe],
      ['Início', execution.inicio_exe],
      ['Fim', execution.fim_exe],
      ['Host', execution.host_exe],
    ];
    if (execution.manual_exe) rows.push(['Pedida por', `${execution.usuario_exe || '?'} (manual ${execution.manual_exe})`]);
    for (const [name, value] of rows) {
      if (value === null || value === undefined || value === '') continue;
      dl.append(el('dt', '', name), el('dd', '', value));
    }
    $('execucao-log').textContent = execution.texto_log || '';
    $('execucao').hidden = false;
  }

  async function loadExecutions() {
    const id = detalhe.id;
    if (id === null) return;
    if (detalhe.timer !== null) clearTimeout(detalhe.timer);
    detalhe.timer = null;
    let answer;
    try {
      answer = await api('GET', `/agendamentos/${id}/execucoes?limit=60`);
    } catch (error) {
      showErrors($('erros-detalhe'), error);
      return;
    }
    if (id !== detalhe.id) return;
    // The timeline reads from left to right, oldest first: by slot, then by key.
    const executions = answer.data.slice().sort((a, b) =>
      a.horario_exe === b.horario_exe ? a.id_exe - b.id_exe : (a.horario_exe < b.horario_exe ? -1 : 1));
    const ol = $('execucoes');
    ol.textContent = '';
    let selected = null;
    for (const execution of executions) {
      const li = el('li');
      const mark = el('button', execution.estado_exe);
      mark.type = 'button';
      mark.dataset.id = execution.id_exe;
      mark.dataset.estado = execution.estado_exe;
      const label = `#${execution.id_exe} ${execution.horario_exe}: ${ESTADOS[execution.estado_exe] || execution.estado_exe}`;
      mark.title = label;
      mark.setAttribute('aria-label', label);
      mark.addEventListener('click', () => {
        detalhe.execucao = execution.id_exe;
        for (const other of ol.querySelectorAll('button')) other.classList.remove('selecionada');
        mark.classList.add('selecionada');
        showExecution(execution);
      });
      if (execution.id_exe === detalhe.execucao) {
        mark.classList.add('selecionada');
        selected = execution;
      }
      li.append(mark);
      ol.append(li);
    }
    $('sem-execucoes').hidden = executions.length > 0;
    if (selected) showExecution(selected);
    else $('execucao').hidden = true;
    // A run in flight is followed until it has ended.
    const waiting = executions.some((e) => e.estado_exe === 'reservado') ||
                    (detalhe.aguardando !== null && !executions.some((e) => e.id_exe === detalhe.aguardando));
    if (!waiting) detalhe.aguardando = null;
    if (waiting) detalhe.timer = setTimeout(loadExecutions, POLL_MS);
  }

  $('atualizar').addEventListener('click', () => {
    if (detalhe.id === null) return;
    loadNextRuns();
    loadExecutions();
  });

  // ---- start ----------------------------------------------------------------------------------------------------

  if (token.get()) {
    showPanel();
    loadList();
  } else {
    showSignIn();
  }
})();
